#pragma once
// Mistral Vibe: its session logs in <vibe home>/logs/session/, where the home
// is $VIBE_HOME, else ~/.vibe, on every platform. Two forms:
// - since 2.0, a folder session_<YYYYMMDD_HHMMSS>_<id start>/ with
//   messages.jsonl (one message a line, appended) and meta.json beside it
//   (session id, title, start and end times, working directory);
// - before 2.0, one file session_<YYYYMMDD_HHMMSS>_<id start>.json holding
//   {metadata, messages}, rewritten as the session goes on.
//
// The user's and the assistant's messages are kept; the system prompt, tool
// results, messages Vibe injected itself, reasoning and tool calls are not.
// Messages carry no time: each gets the session's start time, the last one
// its end time. The title is the session's own, else its first user message;
// the folder is the working directory (a Windows one kept as written).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/message_sink.hpp"
#include "paths/path_order.hpp"
#include "sources/builtin_source.hpp"
#include "sources/catalogue_roots.hpp"

namespace wendlow::sources {

// Every session of either form, in path order: in logs/session/ of the home,
// and in the folder Vibe's config.toml names as `save_dir` of its
// [session_logging] table, when it names one.
ListFiles vibe_paths;

// The `save_dir` that the text of a config.toml sets in [session_logging]
// (also as the dotted key session_logging.save_dir); nullopt when it sets
// none, or not as a plain string on one line.
std::optional<std::string> vibe_save_dir(std::string_view config);

// One session (source "vibe"): a messages.jsonl, or an older session_*.json.
// Read whole each time: the older form is rewritten in place, and the newer
// takes its title and times from meta.json.
void vibe_messages(const std::string& path, const models::MessageSink& sink);

// The row function of the table of built-in sources.
ReadFile read_vibe;

}  // namespace wendlow::sources
