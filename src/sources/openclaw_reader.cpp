/*
 * Finds OpenClaw's session files, looks up their key and display name in the sessions.json beside
 * them, and reads their rows through the shared agent session reader. The index is parsed into
 * entries held in a one-file cache, and both the title of a reading and the key for resuming come
 * from the same lookup over those entries. A reading saves the display name in its state, so that
 * a later one can refuse to go on when the title given to earlier records no longer holds.
 */
#include "sources/openclaw_reader.hpp"

#include <mutex>
#include <stdexcept>
#include <system_error>

#include "extract/text_flatten.hpp"
#include "json/value_rules.hpp"
#include "paths/file_fingerprint.hpp"
#include "paths/file_listing.hpp"
#include "paths/path_join.hpp"
#include "paths/path_parts.hpp"
#include "sources/agent_session_rows.hpp"
#include "sources/json_file.hpp"
#include "sources/openclaw_text.hpp"
#include "sources/reader_support.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

constexpr std::size_t TITLE_CHARS = 120;
constexpr std::string_view JSONL = ".jsonl";
constexpr std::string_view RESET = ".jsonl.reset.";

// Index just past the last separator: 0 for a bare name, the path's size when the path ends in a
// separator.
std::size_t name_start(const std::string& path, paths::PathStyle style) {
    std::size_t at = path.size();
    while (at > 0 && !paths::is_separator(path[at - 1], style)) --at;
    return at;
}

std::string last_name(const std::string& path, paths::PathStyle style = paths::host_path_style()) {
    return path.substr(name_start(path, style));
}

std::string parent_text(const std::string& path, paths::PathStyle style) {
    const std::size_t at = name_start(path, style);
    // The separator is dropped with the name, so "a/b" gives "a"; both "b" and "/b" give an empty
    // text.
    return at == 0 ? std::string() : path.substr(0, at - 1);
}

// The session id a file is named after: its name before ".jsonl".
std::string named_id(const std::string& name) {
    // The first ".jsonl" counts, so "abc.jsonl.reset.x" gives "abc", the same id as the live file
    // "abc.jsonl".
    const std::size_t at = name.find(JSONL);
    return at == std::string::npos ? name : name.substr(0, at);
}

struct Entry {
    std::string key;
    std::string session_id;
    std::string file_name;  // of its sessionFile
    std::string display_name;
};

// A missing or broken index gives no entries, which leaves sessions without key and display name
// but still readable.
std::vector<Entry> index_entries(const std::string& index_path) {
    std::vector<Entry> entries;
    const std::optional<Json> index = read_json_file_if_any(index_path);
    if (!index || !index->is_object()) return entries;
    for (const auto& [key, entry] : index->members) {
        if (!entry.is_object()) continue;
        // An entry without a sessionFile gets an empty file_name; openclaw_listing relies on that
        // to tell when it may match by id instead.
        entries.push_back({key, json::text_or(entry.find("sessionId"), ""),
                           last_name(json::text_or(entry.find("sessionFile"), "")),
                           extract::compact_text(json::text_or(entry.find("displayName"), ""), TITLE_CHARS)});
    }
    return entries;
}

// sessions.json may be megabytes (it keeps each session's system prompt
// report), and a refresh reads the sessions beside it one after another:
// it is parsed once for as long as it stays the same file.
std::vector<Entry> cached_entries(const std::string& index_path) {
    struct Cached {
        std::string path;
        paths::FileFingerprint print;
        std::vector<Entry> entries;
    };
    static std::mutex guard;
    // One index is kept at a time: going on to another agent's folder replaces it, and coming back
    // parses again.
    static Cached cached;
    paths::FileFingerprint print;
    try {
        // Taken before the parse: if the file is rewritten in between, the new entries are stored
        // under the old print, and the next call sees a difference and parses again. The other
        // order could keep old entries under the new print.
        print = paths::file_fingerprint(index_path);
    } catch (const std::exception&) {
        return {};
    }
    // Held through the parse and the copying of the result, so no other thread can replace the
    // entries while they are copied out.
    std::lock_guard<std::mutex> lock(guard);
    if (cached.path != index_path || cached.print.size != print.size ||
        cached.print.mtime_ns != print.mtime_ns) {
        cached = Cached{index_path, print, index_entries(index_path)};
    }
    return cached.entries;
}

// Fills the caller's `rules` and returns that same object, so the reference lasts only as long as
// the caller's variable.
const AgentRowRules& openclaw_rules(std::string named_title, AgentRowRules& rules) {
    rules.source = "openclaw";
    rules.title_from_cwd = false;
    rules.named_title = std::move(named_title);
    rules.unwrap_content = unwrap_openclaw_content;
    rules.keeps_text = keeps_openclaw_text;
    return rules;
}

// The pi reader's state, with the display name the session had when it was
// saved: a later reading goes on from it only under the same name.
struct OpenClawState {
    SessionState session;
    std::string display_name;

    std::string to_text() const {
        Json object = Json::object();
        object.set("cwd", Json::string(session.cwd));
        object.set("display_name", Json::string(display_name));
        object.set("session_id", Json::string(session.session_id));
        object.set("title", Json::string(session.title));
        return json::to_ascii_sorted_json(object);
    }

    // Throws std::invalid_argument unless all four members are there as strings; a state written
    // in another form is refused, not half used.
    static OpenClawState from_text(const std::string& text) {
        const std::optional<Json> value = json::try_parse_json(text);
        if (!value || !value->is_object()) throw std::invalid_argument("unreadable reader state");
        auto member = [&](std::string_view name) {
            const Json* found = value->find(name);
            if (found == nullptr || !found->is_string())
                throw std::invalid_argument("unreadable reader state");
            return found->text;
        };
        // Filled by position: id, cwd, title, then the display name. This is not the alphabetical
        // order to_text writes, so a field added to either struct must be placed here with care.
        return {{member("session_id"), member("cwd"), member("title")}, member("display_name")};
    }
};

}  // namespace

bool is_openclaw_session_name(const std::string& name) {
    // The size test refuses a file named just ".jsonl", which would have an empty session id.
    if (name.size() > JSONL.size() && name.ends_with(JSONL)) return true;
    const std::size_t reset = name.find(RESET);
    // Something must stand on both sides of the marker: "a.jsonl.reset.1" passes, "a.jsonl.reset."
    // does not.
    return reset != std::string::npos && reset > 0 && name.size() > reset + RESET.size();
}

std::vector<std::string> openclaw_paths(const Roots& roots, paths::PathStyle style) {
    // agents/<agent id>/sessions/<file>, nothing deeper.
    const std::string agents = paths::join_path(
        env_or(roots, "OPENCLAW_STATE_DIR", paths::join_path(roots.home, {".openclaw"})), {"agents"});
    // Both sides of the comparison below go through path_identity under the same style, instead of
    // being compared as raw text.
    const std::string agents_key = paths::path_identity(agents, style);
    std::vector<std::string> out;
    for (auto& file : paths::list_files_below(agents, is_openclaw_session_name, style)) {
        const std::string sessions = parent_text(file, style);
        if (last_name(sessions, style) != "sessions") continue;
        // Two levels above "sessions" must be the agents folder itself:
        // agents/main/sessions/a.jsonl passes, agents/main/old/sessions/a.jsonl does not.
        if (paths::path_identity(parent_text(parent_text(sessions, style), style), style) != agents_key)
            continue;
        out.push_back(std::move(file));
    }
    return out;
}

OpenClawListing openclaw_listing(const std::string& session_file) {
    const std::string name = last_name(session_file);
    // An archive shares its id with the live file, so without this stop it would take the key and
    // name of the conversation that followed it.
    if (!name.ends_with(JSONL)) return {};
    const std::string id = named_id(name);
    OpenClawListing listing;
    for (const Entry& entry :
         cached_entries(paths::join_path(parent_folder(session_file), {"sessions.json"}))) {
        // A named file decides alone: an entry pointing at another file is passed over even when
        // its session id fits. The id counts only for entries that name no file.
        if (entry.file_name != name && (entry.session_id != id || !entry.file_name.empty())) continue;
        // Key and display name are each taken from the first matching entry that has one, so they
        // may come from different entries.
        if (listing.key.empty()) listing.key = entry.key;
        if (listing.display_name.empty()) listing.display_name = entry.display_name;
    }
    return listing;
}

ReadResume openclaw_messages_from(const std::string& path, const ReadResume& from,
                                  const models::MessageSink& sink) {
    const std::string id = named_id(last_name(path));
    const std::string display_name = openclaw_listing(path).display_name;
    OpenClawState initial{{id, "", ""}, display_name};
    // An empty state means a fresh reading, with nothing to compare. Otherwise going on under a
    // new name would give one session's records two titles.
    if (!from.state.empty() && OpenClawState::from_text(from.state).display_name != display_name)
        throw std::invalid_argument("the session's display name changed");
    // Must outlive the read_resumable call, since the row function below holds it by reference.
    AgentRowRules rules;
    openclaw_rules(display_name, rules);
    return read_resumable(
        path, from, std::move(initial), sink,
        [&](OpenClawState& state, std::int64_t line, Json&& row, const models::MessageSink& out) {
            return agent_session_row(state.session, path, id, line, std::move(row), out, rules);
        });
}

void openclaw_messages(const std::string& path, const models::MessageSink& sink) {
    // An empty resume point reads the whole file; the point reached is not needed here and is
    // dropped.
    openclaw_messages_from(path, ReadResume{}, sink);
}

}  // namespace wendlow::sources

namespace wendlow::sources {

std::optional<std::string> openclaw_session_key(const std::string& session_file) {
    std::string key = openclaw_listing(session_file).key;
    // An entry may match and still carry an empty key, which is treated like no entry at all.
    if (key.empty()) return std::nullopt;
    return key;
}

// The unnamed first parameter is there only to fit the signature shared by the table's row
// functions.
void read_openclaw(const std::string&, const std::string& path, const models::MessageSink& sink) {
    openclaw_messages(path, sink);
}

ReadResume read_openclaw_from(const std::string&, const std::string& path, const ReadResume& from,
                              const models::MessageSink& sink) {
    return openclaw_messages_from(path, from, sink);
}

}  // namespace wendlow::sources
