#pragma once
// Naming one indexed session by its result id, and the compact brief of it
// that `brief` prints. `resume` shares the lookup.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/args.hpp"
#include "json/json.hpp"
#include "profiles/source_profile.hpp"
#include "store/thread_store.hpp"

namespace wendlow::cli {

// A session that cannot be named: not found, or a bare id found in several
// sources. The message is shown to the user as it stands.
struct SessionLookupError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

struct ParsedResultId {
    std::optional<std::string> source;  // absent for a bare session id
    std::string session_id;
};

// Splits "source:session id" at the first ":" only. A non-empty `source`
// makes the whole argument the session id. ":abc" gives the empty source.
ParsedResultId parse_result_id(const std::string& result_id, const std::optional<std::string>& source);

struct ResolvedSession {
    std::string source;
    std::string session_id;
    std::vector<store::MessageRow> rows;  // by timestamp text, then row id
};

// The session a result id names. A bare id (or one with an empty source) is
// looked up in every source. An id that names no session whole may be the
// beginning of one: a prefix that only one session's id begins with names
// that session. Throws SessionLookupError ("No session found for ...",
// "Ambiguous session id. ...", "Ambiguous session id prefix ...").
store::SessionKey resolve_session_key(store::ThreadStore& store, const std::string& result_id,
                                      const std::optional<std::string>& source);

// What `brief` and `resume` start from: the loaded profiles and the session a
// result id names, read with the index closed again.
struct SessionLookup {
    profiles::ProfileMap profiles;
    ResolvedSession session;
};

// Loads the profiles strictly, opens the index and resolves the result id.
// On a broken profile file or a session that is not found (or is ambiguous)
// the message is printed and nullopt comes back: the command ends with 1.
std::optional<SessionLookup> lookup_session_for_command(const CliArgs& args);

// The session resolve_session_key names, with its stored messages.
ResolvedSession resolve_session(store::ThreadStore& store, const std::string& result_id,
                                const std::optional<std::string>& source);

struct Brief {
    std::string source;
    std::string session_id;
    std::string title;
    std::string cwd;
    std::int64_t message_count = 0;
    std::string first_timestamp;
    std::string last_timestamp;
    std::string source_path;
    std::string resume_command;
    std::string first_user_message;
    std::string last_user_message;
    std::string last_assistant_message;
};

// The first non-empty value of a text column among the rows, or "".
std::string first_non_empty(const std::vector<store::MessageRow>& rows,
                            std::string store::MessageRow::*field);
// The text of the first / last row whose role is exactly `role`, or "".
std::string first_role_text(const std::vector<store::MessageRow>& rows, const std::string& role);
std::string last_role_text(const std::vector<store::MessageRow>& rows, const std::string& role);
// The text of the last row that the user typed (a user row that is no tool
// result), or "".
std::string last_typed_user_text(const std::vector<store::MessageRow>& rows);

// The brief of a session: masked title and messages (compacted to 320
// characters, then masked), the resume command when one exists. `profiles`
// may be null. Never throws for any rows.
Brief build_brief(const std::string& source, const std::string& session_id,
                  const std::vector<store::MessageRow>& rows, const profiles::ProfileMap* profiles);

// The brief as a JSON object, keys in field order.
json::Json brief_object(const Brief& brief);
// The brief as one JSON line (no line break), keys in field order.
std::string brief_json(const Brief& brief);
// The brief's text lines, each ending with a line break.
std::string brief_text(const Brief& brief);

// The command that reopens a resolved session (with its first non-empty
// working directory), or "" when its source has none. `profiles` may be null.
std::string session_resume_command(const ResolvedSession& session, const profiles::ProfileMap* profiles);
// What `resume` says when a session's source has no command.
std::string no_resume_command_message(const std::string& source);

}  // namespace wendlow::cli
