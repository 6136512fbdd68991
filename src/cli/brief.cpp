// Result ids, the session lookup and the `brief` command.

#include "cli/brief.hpp"

#include <iostream>

#include "cli/commands.hpp"
#include "cli/profiles_for_command.hpp"
#include "json/json.hpp"
#include "models/message_kind.hpp"
#include "present/redaction.hpp"
#include "present/resume_command.hpp"

namespace wendlow::cli {

namespace {

// A message as the brief shows it: masked, cut to one bounded line, and masked
// again. Masking only after the cut would let a credential that straddles the
// cut show its first characters, because the shortened token no longer
// matches its pattern; the second pass covers what the cut itself creates.
std::string shown_message(const std::string& text) {
    // Empty text skips the three passes.
    return text.empty() ? ""
                        : present::redact_secrets(present::compact_for_display(present::redact_secrets(text),
                                                                               present::DISPLAY_LIMIT));
}

// Gives brief_text a visible placeholder on the lines it prints even without a value.
std::string or_dash(const std::string& text) { return text.empty() ? "-" : text; }

}  // namespace

// An explicit non-empty source wins and the id is then taken whole, so "pi:abc" with source "pi"
// looks for a session id "pi:abc". Otherwise the first colon splits: "pi:a:b" gives source "pi"
// and id "a:b". Without a colon the source stays absent.
ParsedResultId parse_result_id(const std::string& result_id, const std::optional<std::string>& source) {
    if (source && !source->empty()) return {*source, result_id};
    auto colon = result_id.find(':');
    if (colon == std::string::npos) return {std::nullopt, result_id};
    return {result_id.substr(0, colon), result_id.substr(colon + 1)};
}

namespace {

// How many candidates an ambiguous prefix lists.
constexpr std::size_t PREFIX_CANDIDATES = 20;

// Writes each key as source:id, the form parse_result_id splits again, so a listed choice can be
// typed back as the result id.
std::string joined_keys(const std::vector<store::SessionKey>& keys) {
    std::string choices;
    for (const auto& key : keys) {
        if (!choices.empty()) choices += ", ";
        choices += key.source + ":" + key.session_id;
    }
    return choices;
}

// The one session whose id begins with `prefix`: a unique prefix names it,
// several are listed, none is not found.
store::SessionKey session_by_prefix(store::ThreadStore& store, const std::string& prefix,
                                    const std::string& source, const std::string& shown) {
    // Every id begins with the empty string, so an empty prefix singles out nothing and is refused
    // before the store is asked.
    if (prefix.empty()) throw SessionLookupError("No session found for " + shown);
    // Asks for one key more than is listed, to learn whether there are others: 21 found means 20
    // are shown followed by ", ...", while exactly 20 are shown without it.
    std::vector<store::SessionKey> found = store.sessions_with_prefix(prefix, source, PREFIX_CANDIDATES + 1);
    if (found.empty()) throw SessionLookupError("No session found for " + shown);
    if (found.size() == 1) return found.front();
    const bool more = found.size() > PREFIX_CANDIDATES;
    if (more) found.resize(PREFIX_CANDIDATES);
    throw SessionLookupError("Ambiguous session id prefix " + shown + ". Use one of: " + joined_keys(found) +
                             (more ? ", ..." : ""));
}

}  // namespace

// Tries the exact id first and falls back to a prefix only when that finds nothing, so the full id
// "abc" resolves even when "abcd" also exists. Throws SessionLookupError when the id names no
// session or several.
store::SessionKey resolve_session_key(store::ThreadStore& store, const std::string& result_id,
                                      const std::optional<std::string>& source) {
    ParsedResultId parsed = parse_result_id(result_id, source);
    // An id such as ":abc" parses to an empty source, which counts here as no source given.
    if (parsed.source && !parsed.source->empty()) {
        if (!store.find_sessions(parsed.session_id, *parsed.source).empty())
            return {*parsed.source, parsed.session_id};
        return session_by_prefix(store, parsed.session_id, *parsed.source,
                                 *parsed.source + ":" + parsed.session_id);
    }
    auto found = store.find_sessions(parsed.session_id);
    if (found.empty()) return session_by_prefix(store, parsed.session_id, "", parsed.session_id);
    // Without a source, the same full id may exist under several sources; picking one silently
    // could show the wrong session, so the choices are listed instead.
    if (found.size() > 1) {
        std::vector<store::SessionKey> keys;
        for (const auto& entry : found) keys.push_back({entry.source, entry.thread_id});
        throw SessionLookupError("Ambiguous session id. Use one of: " + joined_keys(keys));
    }
    return {found.front().source, parsed.session_id};
}

// The rows are read before the return moves the key's strings out; the other order would query
// with emptied strings.
ResolvedSession resolve_session(store::ThreadStore& store, const std::string& result_id,
                                const std::optional<std::string>& source) {
    store::SessionKey key = resolve_session_key(store, result_id, source);
    auto rows = store.get_session(key.source, key.session_id);
    return {std::move(key.source), std::move(key.session_id), std::move(rows)};
}

// `field` selects the string member to look at, so one loop serves any text column of a row. Gives
// an empty string when no row has a value.
std::string first_non_empty(const std::vector<store::MessageRow>& rows,
                            std::string store::MessageRow::*field) {
    for (const auto& row : rows) {
        if (!(row.*field).empty()) return row.*field;
    }
    return "";
}

// Stops at the first row with the role even if its text is empty; later rows are not tried.
std::string first_role_text(const std::vector<store::MessageRow>& rows, const std::string& role) {
    for (const auto& row : rows) {
        if (row.role == role) return row.text;
    }
    return "";
}

std::string last_role_text(const std::vector<store::MessageRow>& rows, const std::string& role) {
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (it->role == role) return it->text;
    }
    return "";
}

// Goes by the message kind, worked out from role and metadata together, so a row that merely has
// the user role is passed over when its kind is something else.
std::string last_typed_user_text(const std::vector<store::MessageRow>& rows) {
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (models::message_kind(it->role, it->metadata_json) == models::MessageKind::User) return it->text;
    }
    return "";
}

// Expects the rows in time order, oldest first, because the first and last timestamps are taken
// from the two ends. With no rows the text fields taken from them stay empty and the count is 0.
Brief build_brief(const std::string& source, const std::string& session_id,
                  const std::vector<store::MessageRow>& rows, const profiles::ProfileMap* profiles) {
    Brief brief;
    brief.source = source;
    brief.session_id = session_id;
    // The first row may lack a directory, so the earliest one recorded anywhere in the session is
    // used.
    brief.cwd = first_non_empty(rows, &store::MessageRow::cwd);
    brief.message_count = static_cast<std::int64_t>(rows.size());
    // front() and back() are undefined on an empty vector, hence the guard.
    if (!rows.empty()) {
        const auto& first = rows.front();
        brief.title = first.title.empty() ? "" : present::sanitize_title(first.title);
        brief.first_timestamp = first.timestamp;
        brief.last_timestamp = rows.back().timestamp;
        brief.source_path = first.path;
    }
    // Reopened from its latest row's file (store/session_file.hpp), as
    // `resume` and `search` give it.
    brief.resume_command = present::resume_command_for(
        source, session_id, brief.cwd, rows.empty() ? std::string() : rows.back().path, profiles);
    // The opening message is chosen by role alone, the latest one by message kind, so in a session
    // with a single user-role row the two can still differ.
    brief.first_user_message = shown_message(first_role_text(rows, "user"));
    brief.last_user_message = shown_message(last_typed_user_text(rows));
    brief.last_assistant_message = shown_message(last_role_text(rows, "assistant"));
    return brief;
}

// Empty values are written as empty strings, without the dash that the text form uses.
json::Json brief_object(const Brief& brief) {
    using json::Json;
    Json out = Json::object();
    out.set("source", Json::string(brief.source));
    out.set("session_id", Json::string(brief.session_id));
    out.set("title", Json::string(brief.title));
    out.set("cwd", Json::string(brief.cwd));
    out.set("message_count", Json::integer(brief.message_count));
    out.set("first_timestamp", Json::string(brief.first_timestamp));
    out.set("last_timestamp", Json::string(brief.last_timestamp));
    out.set("source_path", Json::string(brief.source_path));
    out.set("resume_command", Json::string(brief.resume_command));
    out.set("first_user_message", Json::string(brief.first_user_message));
    out.set("last_user_message", Json::string(brief.last_user_message));
    out.set("last_assistant_message", Json::string(brief.last_assistant_message));
    return out;
}

// Adds no line end of its own; cmd_brief appends it.
std::string brief_json(const Brief& brief) { return json::to_json_line(brief_object(brief)); }

// Title, directory and last timestamp always get a line, with a dash when empty, while the resume
// command and the two messages are left out when empty. The first user message, first timestamp
// and source path appear only in the JSON form.
std::string brief_text(const Brief& brief) {
    // Stored text comes from transcripts: control characters in it must not
    // reach the terminal as escape sequences.
    std::string out = present::terminal_safe(brief.source + ":" + brief.session_id) + "\n";
    out += "title: " + present::terminal_safe(or_dash(brief.title)) + "\n";
    out += "cwd: " + present::terminal_safe(or_dash(brief.cwd)) + "\n";
    out += "messages: " + std::to_string(brief.message_count) + "\n";
    out += "last: " + present::terminal_safe(or_dash(brief.last_timestamp)) + "\n";
    if (!brief.resume_command.empty())
        out += "resume: " + present::terminal_safe(brief.resume_command) + "\n";
    if (!brief.last_user_message.empty())
        out += "last user: " + present::terminal_safe(brief.last_user_message) + "\n";
    if (!brief.last_assistant_message.empty()) {
        out += "last assistant: " + present::terminal_safe(brief.last_assistant_message) + "\n";
    }
    return out;
}

// Loads the profiles before opening the store, so a configuration that fails to load ends the
// command without touching the database. An empty result tells the caller to stop; a failed lookup
// has already been printed by then.
std::optional<SessionLookup> lookup_session_for_command(const CliArgs& args) {
    auto profiles = load_profiles_for_cli(args.config);
    if (!profiles) return std::nullopt;
    store::ThreadStore store(args.db);
    try {
        return SessionLookup{std::move(*profiles), resolve_session(store, args.result_id, args.source)};
    } catch (const SessionLookupError& e) {
        // The error text can repeat the typed id and ids stored in the index, so it gets the same
        // terminal treatment as the brief itself.
        std::cout << present::terminal_safe(e.what()) << "\n";
        return std::nullopt;
    }
}

// The profiles loaded for the lookup are passed on to build_brief, which needs them for the resume
// command.
int cmd_brief(const CliArgs& args) {
    auto lookup = lookup_session_for_command(args);
    if (!lookup) return 1;
    const ResolvedSession& session = lookup->session;
    Brief brief = build_brief(session.source, session.session_id, session.rows, &lookup->profiles);
    std::cout << (args.json ? brief_json(brief) + "\n" : brief_text(brief));
    return 0;
}

}  // namespace wendlow::cli
