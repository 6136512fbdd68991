#pragma once
// The readers of the JSONL transcript stores. Each turns one file into
// ThreadMessage records handed to `sink` in file order, carrying a little state
// across the rows of that file (session id, cwd, title) and nothing across files.
// Each opens its file when called, closes it when done or as soon as the sink
// returns false, and throws models::ReadError naming the path and the reason
// when the file cannot be opened or read (records already handed out stay so).

#include <string>

#include "models/message_sink.hpp"

namespace wendlow::sources {

// Codex session files (source "codex").
void codex_messages(const std::string& path, const models::MessageSink& sink);

// Claude Code project transcripts (source "claude").
void claude_messages(const std::string& path, const models::MessageSink& sink);

// The session a Claude Code sub-agent's session ("<parent>/agent-<id>") was
// run from; any other id as it is. Claude Code reopens only the parent.
std::string claude_parent_session_id(const std::string& session_id);

// Claude Code's prompt history ~/.claude/history.jsonl (source "claude"): the
// prompts of the sessions whose transcript below projects/ is gone, one user
// message each, under the session's id. Its resumable form
// (tail_reading.hpp) reads on while the transcripts stay as they were.
void claude_history_messages(const std::string& path, const models::MessageSink& sink);

// True for a path named history.jsonl in a folder named .claude.
bool is_claude_history_file(const std::string& path);

// The session files of pi, omp and Factory droid, which share one format; every
// record gets `source` ("pi", "omp" or "droid").
void agent_jsonl_messages(const std::string& path, const std::string& source,
                          const models::MessageSink& sink);

// Amp's prompt history: every row with text is one user message (source "amp").
void amp_history_messages(const std::string& path, const models::MessageSink& sink);

// "history-" and the first 12 lower-case hex digits of the SHA-1 of the cwd,
// or of the path when the cwd is empty: one session per cwd across history
// files, one per file for rows without a cwd.
std::string amp_history_thread_id(const std::string& cwd, const std::string& path);

// Any JSONL file: every row with readable text is one message, its text made
// from the whole row.
void custom_jsonl_messages(const std::string& path, const std::string& source,
                           const models::MessageSink& sink);
void custom_jsonl_messages(const std::string& path, const models::MessageSink& sink);

}  // namespace wendlow::sources
