#pragma once
// OpenClaw: the pi session files (format 3) its agents write under
// <state dir>/agents/<agent id>/sessions/, the archives of conversations
// ended by /reset beside them, and sessions.json there, which names a
// session by its key ("agent:main:main") and may give it a display name.
// The state dir is $OPENCLAW_STATE_DIR, else ~/.openclaw, on every platform.
//
// A session is read as pi's are (sources/agent_session_rows.hpp), with the
// channels' wrapping taken off its text (sources/openclaw_text.hpp), titled
// by its display name, else its first user text; its folder is the agent's
// workspace, which the header names.

#include <optional>
#include <string>
#include <vector>

#include "models/message_sink.hpp"
#include "paths/path_order.hpp"
#include "sources/builtin_source.hpp"
#include "sources/catalogue_roots.hpp"
#include "sources/tail_reading.hpp"

namespace wendlow::sources {

// Every session file of every agent: <id>.jsonl (a Telegram topic's
// <id>-topic-<thread>.jsonl too) and <id>.jsonl.reset.<time>. Deleted
// sessions (.jsonl.deleted.<time>) and lock files stay out.
ListFiles openclaw_paths;

// True for a file name that openclaw_paths lists.
bool is_openclaw_session_name(const std::string& name);

// One session file (source "openclaw"), whole or on from where a reading
// stopped. A resumed reading is refused (std::invalid_argument, before
// anything is read) when the session's display name changed since.
void openclaw_messages(const std::string& path, const models::MessageSink& sink);
ReadResume openclaw_messages_from(const std::string& path, const ReadResume& from,
                                  const models::MessageSink& sink);

// What sessions.json beside a session file says of it: its key and display
// name; empty when the file is an archive or no entry names it.
struct OpenClawListing {
    std::string key;
    std::string display_name;
};
OpenClawListing openclaw_listing(const std::string& session_file);

// The key `openclaw resume` takes for the session read from `session_file`;
// nullopt for an archive or a session no key names any more.
std::optional<std::string> openclaw_session_key(const std::string& session_file);

// The row functions of the table of built-in sources.
ReadFile read_openclaw;
ReadFileFrom read_openclaw_from;

}  // namespace wendlow::sources
