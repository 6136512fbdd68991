#pragma once
// Cursor's agent (the `agent` command line, formerly `cursor-agent`, and the
// editor's agent): one transcript per chat in
// ~/.cursor/projects/<slug>/agent-transcripts/, as <id>.txt (blocks opened by
// a line "user:" or "assistant:") or <id>.jsonl (one {role, message} per
// block). Neither form holds ids, times or the folder: the chat id is the
// file's name, every message takes the file's modification time, and the
// folder is the one the slug names (the workspace path with each separator
// as "-"), told from a path the transcript itself mentions.

#include <string>
#include <string_view>
#include <vector>

#include "models/message_sink.hpp"
#include "paths/path_order.hpp"
#include "sources/builtin_source.hpp"
#include "sources/catalogue_roots.hpp"

namespace wendlow::sources {

// The transcripts under $CURSOR_CONFIG_DIR, else ~/.cursor: each chat once,
// its .txt where both forms were written side by side (its .jsonl when that
// was written more than a minute after the .txt). A sub-agent's files
// (<id>/subagents/) are the agent talking to itself and stay out.
ListFiles cursor_agent_paths;

// Hands the messages of one transcript to `sink` in order (source
// "cursor-agent"); throws models::ReadError when the file cannot be read.
void cursor_agent_messages(const std::string& path, const models::MessageSink& sink);
ReadFile read_cursor_agent;

// What is kept of the lines of one block of a transcript: for the user, the
// text of <user_query> (or, without one, the block less the context Cursor
// attached); for the assistant, the answer without its thinking, tool calls,
// tool results and images. Compacted as every message text is.
std::string cursor_user_text(const std::vector<std::string_view>& lines);
std::string cursor_assistant_text(const std::vector<std::string_view>& lines);

// The folder a project slug stands for, as a path in `text` spells it
// ("Users-alice-my-app" in "/Users/alice/my-app/src/x.ts" gives
// "/Users/alice/my-app"); "" when `text` holds no such path.
std::string cursor_slug_folder_in(std::string_view slug, std::string_view text);

}  // namespace wendlow::sources
