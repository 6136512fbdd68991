/*
 * Lists the Hermes stores on a machine and turns their user and assistant turns into ThreadMessage
 * records for a sink. Homes are found first, then each home's database and session files, and the
 * file extension picks the reader for a path. The readers share a cache of session ids per
 * database, guarded by a mutex: a complete database read fills it, and the two session-file
 * readers consult it before they emit, giving up a session the database has. No order of reading
 * is required, since a lookup that finds no fresh entry queries the database itself.
 */
#include "sources/hermes_reader.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "dates/timestamp_text.hpp"
#include "extract/jsonl_reader.hpp"
#include "extract/text_flatten.hpp"
#include "extract/value_rules.hpp"
#include "json/value_rules.hpp"
#include "paths/file_fingerprint.hpp"
#include "paths/file_listing.hpp"
#include "paths/path_join.hpp"
#include "paths/path_parts.hpp"
#include "sources/folder_entries.hpp"
#include "sources/json_file.hpp"
#include "sources/naive_time.hpp"
#include "sources/reader_support.hpp"
#include "sources/store_rows.hpp"
#include "sqlite/readonly.hpp"
#include "sqlite/readonly_snapshot.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

constexpr std::size_t TITLE_CHARS = 120;
// Used both to pick log files and to cut the id out of their names. It must stay lower case,
// because Windows names are lowered before they are compared with it.
constexpr std::string_view LOG_PREFIX = "session_";

bool is_turn_role(const std::string& role) { return role == "user" || role == "assistant"; }

std::string title_text(const std::string& text) { return extract::compact_text(text, TITLE_CHARS); }

// The home a store in it belongs to: state.db's folder, or the folder above
// sessions/.
std::string home_of_session_file(const std::string& path) { return parent_folder(parent_folder(path)); }

// The names sessions.json gives the gateway's sessions, by session id.
std::unordered_map<std::string, std::string> gateway_names(const std::string& sessions_folder) {
    std::unordered_map<std::string, std::string> names;
    const auto list = read_json_file_if_any(paths::join_path(sessions_folder, {"sessions.json"}));
    // No list, or one that is not an object, gives an empty map, and callers fall back to other
    // titles.
    if (!list || !list->is_object()) return names;
    for (const auto& [key, entry] : list->members) {
        if (!entry.is_object()) continue;
        const Json* id = entry.find("session_id");
        if (id == nullptr || !id->is_string() || id->text.empty()) continue;
        std::string name = title_text(json::text_or(entry.find("display_name"), ""));
        // An entry without a usable name is not stored, so a later one with the same id can still
        // supply it. Among several names for one id, emplace keeps the first.
        if (!name.empty()) names.emplace(id->text, std::move(name));
    }
    return names;
}

// ---- the sessions state.db holds -------------------------------------------
//
// A session in state.db is also written to sessions/ by the CLI and the
// gateway; the copy there is read only for a session the database lacks
// (older installs had no database). The ids are asked once per change of the
// database, and a reading of the database itself leaves them behind, so that
// a refresh that reads both copies a live store once.

struct HeldSessions {
    // Taken before the ids were read. If the database changes size or time during the read, the
    // next lookup sees a different fingerprint and reads again instead of using old ids.
    paths::FileFingerprint fingerprint;
    // Not altered once stored: a new reading replaces the whole set.
    std::shared_ptr<const std::unordered_set<std::string>> ids;
};

// Guards held_cache for lookups and stores, but is not held while a database is queried. Two
// threads may therefore query the same one, and the later store wins.
std::mutex held_mutex;
// Hands out a bare reference, so the caller must hold held_mutex for as long as it uses the map or
// an iterator into it.
std::unordered_map<std::string, HeldSessions>& held_cache() {
    static std::unordered_map<std::string, HeldSessions> cache;
    return cache;
}

// A database that is absent or cannot be examined is an ordinary case here, so the filesystem
// error becomes an empty result.
std::optional<paths::FileFingerprint> fingerprint_if_any(const std::string& path) {
    try {
        return paths::file_fingerprint(path);
    } catch (const std::filesystem::filesystem_error&) {
        return std::nullopt;
    }
}

bool same_fingerprint(const paths::FileFingerprint& a, const paths::FileFingerprint& b) {
    // Both must match, so a rewrite that leaves the time unchanged is still noticed when the size
    // differs.
    return a.size == b.size && a.mtime_ns == b.mtime_ns;
}

void remember_held(const std::string& db, const paths::FileFingerprint& fingerprint,
                   std::unordered_set<std::string> ids) {
    const std::lock_guard<std::mutex> lock(held_mutex);
    held_cache()[db] = {fingerprint, std::make_shared<const std::unordered_set<std::string>>(std::move(ids))};
}

// Whether the state.db of the home holding `path` has turns of `session_id`.
// A database that cannot be read holds nothing here: its own file shows the
// error, and the copies in sessions/ keep the sessions findable meanwhile.
bool database_holds(const std::string& path, const std::string& session_id) {
    // Two folders up from the file: "H/sessions/session_a.json" leads to "H/state.db". This string
    // is also the cache key, so it has to be spelled like the path given to hermes_db_messages for
    // the two to share an entry; otherwise the database is queried again.
    const std::string db = paths::join_path(home_of_session_file(path), {"state.db"});
    const std::optional<paths::FileFingerprint> fingerprint = fingerprint_if_any(db);
    if (!fingerprint) return false;
    {
        const std::lock_guard<std::mutex> lock(held_mutex);
        const auto found = held_cache().find(db);
        if (found != held_cache().end() && same_fingerprint(found->second.fingerprint, *fingerprint))
            return found->second.ids->count(session_id) != 0;
    }
    std::unordered_set<std::string> ids;
    try {
        sqlite::StoreSnapshot store = sqlite::open_store_snapshot(db);
        // The same roles as in the query of hermes_db_messages, and likewise no test for hidden
        // rows, so both ways of filling the cache agree on which sessions are held.
        for_each_row(store.db, "select distinct session_id from messages where role in ('user', 'assistant')",
                     [&](const sqlite::Statement& row, std::int64_t) {
                         ids.insert(column_text(sqlite::column_value(row, 0)));
                         return true;
                     });
    } catch (const sqlite::StoreUnreadable&) {
        // Nothing is cached on failure, so the next session file tries the database again.
        return false;
    } catch (const sqlite::DatabaseError&) {
        return false;
    }
    // Looked up before the set is moved into the cache.
    const bool held = ids.count(session_id) != 0;
    remember_held(db, *fingerprint, std::move(ids));
    return held;
}

// ---- state.db ----------------------------------------------------------------

// The first thing each session's user wrote, by session id.
std::unordered_map<std::string, std::string> first_prompts(sqlite::Database& db, const std::string& shown) {
    // The shown argument is ready SQL, either empty or conditions that each begin with " and ".
    // Its column names carry no table prefix, which works because this query reads one table.
    std::unordered_map<std::string, std::string> prompts;
    // SQLite takes the bare columns of a min() group from the row holding it.
    const std::string sql =
        "select session_id, content, min(id) from messages where role = 'user' and content is not null"
        " and trim(content) <> ''" +
        shown + " group by session_id";
    for_each_row(db, sql, [&](const sqlite::Statement& row, std::int64_t) {
        std::string title = title_text(column_text(sqlite::column_value(row, 1)));
        // SQLite's trim takes off spaces alone, so a prompt of line breaks can pass the query and
        // still come out empty here. Such a session gets no entry and ends up titled by its id.
        if (!title.empty()) prompts.emplace(column_text(sqlite::column_value(row, 0)), std::move(title));
        return true;
    });
    return prompts;
}

// A time of the session files: the machine's wall clock, without a zone.
std::string gateway_time(const Json* value) {
    // Text is taken as local wall time; any other value, a missing one included, is left to
    // time_text.
    return value != nullptr && value->is_string() ? local_wall_time_text(value->text) : time_text(value);
}

// The row-by-row twin of the SQL conditions built in hermes_db_messages; change both together, or
// a title could come from a hidden prompt. Null, which also stands for a missing column, counts as
// shown.
bool shown_row(const Json& active, const Json& display_kind) {
    if (active.is_number() && active.number == 0) return false;
    return !(display_kind.is_string() && display_kind.text == "hidden");
}

}  // namespace

void hermes_messages(const std::string& path, const models::MessageSink& sink) {
    if (has_extension(path, ".jsonl")) {
        hermes_gateway_messages(path, sink);
    } else if (has_extension(path, ".json")) {
        hermes_log_messages(path, sink);
    } else {
        hermes_db_messages(path, sink);
    }
}

void read_hermes(const std::string&, const std::string& path, const models::MessageSink& sink) {
    hermes_messages(path, sink);
}

void hermes_db_messages(const std::string& path, const models::MessageSink& sink) {
    // Taken before the snapshot is opened, so that a change to the file in between makes the
    // remembered ids look out of date rather than current.
    const std::optional<paths::FileFingerprint> fingerprint = fingerprint_if_any(path);
    std::optional<sqlite::StoreSnapshot> store;
    std::string sql;
    std::string shown;
    try {
        store.emplace(sqlite::open_store_snapshot(path));
        const auto messages = sqlite::table_columns(store->db, "messages");
        // Every Hermes store has this table from its first turn: a file
        // without it (emptied, or another database) is no store, and reading
        // it as one with no turns would drop every row the index holds of it.
        if (messages.empty())
            throw sqlite::StoreUnreadable("cannot read the database: it has no table of messages");
        const auto sessions = sqlite::table_columns(store->db, "sessions");
        const std::string active = column_or_null(messages, "active", "m.active");
        const std::string kind = column_or_null(messages, "display_kind", "m.display_kind");
        // A condition is added when the column exists, as naming a missing one would be an SQL
        // error. The coalesce makes a null count as active, and below as not hidden.
        if (active != "null") shown += " and coalesce(active, 1) <> 0";
        if (kind != "null") shown += " and coalesce(display_kind, '') <> 'hidden'";
        // The loop reads columns by position, 0 for the id up to 10 for the parent session, so a
        // missing column is selected as null to keep the later ones in place. Hidden rows are not
        // filtered here because the loop still needs their session ids.
        sql = "select m.id, m.session_id, m.role, m.content, m.timestamp, " + active + ", " + kind +
              ", s.title, " + column_or_null(sessions, "display_name", "s.display_name") + ", " +
              column_or_null(sessions, "cwd", "s.cwd") + ", " +
              column_or_null(sessions, "parent_session_id", "s.parent_session_id") +
              " from messages m left join sessions s on s.id = m.session_id"
              " where m.role in ('user', 'assistant') order by m.id";
    } catch (const sqlite::DatabaseError& error) {
        sqlite::throw_unreadable(error);
    }
    // Gathered before the main loop because a session's first row may be an assistant turn, which
    // already needs the title its later prompt provides.
    const std::unordered_map<std::string, std::string> prompts = first_prompts(store->db, shown);
    const std::unordered_map<std::string, std::string> names =
        gateway_names(paths::join_path(parent_folder(path), {"sessions"}));
    std::unordered_set<std::string> held;
    // Turns false when the sink stops the read. The ids collected by then are incomplete, and
    // caching them would make later sessions look absent from the database, so that their copies
    // in sessions/ were read as well.
    bool whole = true;
    for_each_row(store->db, sql, [&](const sqlite::Statement& row, std::int64_t row_number) {
        const std::string session_id = column_text(sqlite::column_value(row, 1));
        // Recorded ahead of the filters: a session whose turns are all hidden or empty still
        // counts as held, and its copy in sessions/ does not bring it back.
        held.insert(session_id);
        if (session_id.empty()) return true;
        if (!shown_row(sqlite::column_value(row, 5), sqlite::column_value(row, 6))) return true;
        std::string text = extract::compact_text(column_text(sqlite::column_value(row, 3)));
        if (text.empty()) return true;  // a turn of tool calls only

        models::ThreadMessage message;
        message.source = "hermes";
        message.thread_id = session_id;
        message.message_id = column_text(sqlite::column_value(row, 0));
        message.path = path;
        message.line = row_number;
        message.timestamp = dates::timestamp_text(sqlite::column_value(row, 4));
        message.role = column_text(sqlite::column_value(row, 2));
        message.cwd = column_text(sqlite::column_value(row, 9));
        // The first name that is not empty wins: the session's title, its display name, the name
        // in sessions.json, the first prompt, then the id. An unnamed session "s1" that opens with
        // "Fix the build" is titled "Fix the build".
        std::string title = title_text(column_text(sqlite::column_value(row, 7)));
        if (title.empty()) title = title_text(column_text(sqlite::column_value(row, 8)));
        if (title.empty()) {
            const auto name = names.find(session_id);
            if (name != names.end()) title = name->second;
        }
        if (title.empty()) {
            const auto prompt = prompts.find(session_id);
            title = prompt != prompts.end() ? prompt->second : session_id;
        }
        message.title = std::move(title);
        // A session that compression ended goes on in a child session.
        const std::string parent = column_text(sqlite::column_value(row, 10));
        if (!parent.empty()) message.metadata.set("parent_session_id", Json::string(parent));
        message.text = std::move(text);
        if (sink(std::move(message))) return true;
        whole = false;
        return false;
    });
    if (whole && fingerprint) remember_held(path, *fingerprint, std::move(held));
}

// Turns are gathered before any is emitted, because the session's id and times may follow the
// messages in the document, and the last turn must be known to receive the update time.
void hermes_log_messages(const std::string& path, const models::MessageSink& sink) {
    struct Turn {
        std::int64_t index = 0;
        std::string role;
        std::string text;
    };
    std::vector<Turn> turns;
    std::int64_t index = 0;
    const auto take = [&](Json&& item) {
        // Counts each item, kept or not, so a turn's number is its place in the array: after a
        // system message at 1, the user turn is 2 and the reply 3. Ids built from it do not depend
        // on which items are dropped.
        ++index;
        if (!item.is_object()) return;
        std::string role = json::text_or(item.find("role"), "");
        if (!is_turn_role(role)) return;
        std::string text = extract::visible_message_text(item.find("content"));
        if (!text.empty()) turns.push_back({index, std::move(role), std::move(text)});
    };
    Json document = read_json_file_streaming(path, "messages", take);
    // Messages still present in the returned document go through the same function, so the
    // numbering carries on.
    if (Json* messages = document.find("messages"); messages != nullptr && messages->is_array()) {
        for (Json& item : messages->items) take(std::move(item));
    }
    std::string stem = paths::file_stem(path);
    // The fallback id for a log that names none: "session_ab12" becomes "ab12", without the
    // prefix.
    if (stem.starts_with(LOG_PREFIX)) stem.erase(0, LOG_PREFIX.size());
    const Json* id_value = document.find("session_id");
    const std::string session_id =
        id_value != nullptr && id_value->is_string() && !id_value->text.empty() ? id_value->text : stem;
    // The cheap test comes first, so a log without turns never causes a database query.
    if (turns.empty() || database_holds(path, session_id)) return;

    // The log keeps no time per message: each has the session's start, the
    // last one the session's last update.
    const std::string started = gateway_time(document.find("session_start"));
    std::string updated = gateway_time(document.find("last_updated"));
    if (updated.empty()) updated = started;
    std::string title;
    // Must run before the loop below, which moves the roles and texts out of the turns.
    for (const Turn& turn : turns) {
        if (turn.role == "user") {
            title = title_text(turn.text);
            break;
        }
    }
    if (title.empty()) title = session_id;
    for (Turn& turn : turns) {
        models::ThreadMessage message;
        message.source = "hermes";
        message.thread_id = session_id;
        message.message_id = extract::stem_line_id(session_id, turn.index);
        message.path = path;
        message.line = turn.index;
        // Compares addresses, so the loop has to go by reference. Of three turns the first two get
        // the start and the third the update time; a lone turn gets the update time.
        message.timestamp = &turn == &turns.back() ? updated : started;
        message.role = std::move(turn.role);
        message.title = title;
        message.text = std::move(turn.text);
        if (!sink(std::move(message))) return;
    }
}

void hermes_gateway_messages(const std::string& path, const models::MessageSink& sink) {
    const std::string session_id = paths::file_stem(path);
    std::string title;
    {
        const auto names = gateway_names(parent_folder(path));
        const auto name = names.find(session_id);
        if (name != names.end()) title = name->second;
    }
    // The first prompt, when no name is given: the file is read up to it, then
    // again from the top, so that no turn waits in memory for the title.
    bool any_turn = false;
    // Finds out two things: whether any turn is worth emitting, and the title if sessions.json
    // gave none. Without a name it reads past assistant turns to the first user turn, or to the
    // end of the file if there is none.
    extract::read_jsonl(path, [&](std::int64_t, Json&& row) {
        const std::string role = json::text_or(row.find("role"), "");
        if (!is_turn_role(role)) return true;
        std::string text = extract::visible_message_text(row.find("content"));
        if (text.empty()) return true;
        any_turn = true;
        if (!title.empty()) return false;  // named: one turn tells there is one
        if (role != "user") return true;
        title = title_text(text);
        return false;
    });
    // Also leaves the database alone when the file has no turns. Stopping here spares the second
    // reading of the file.
    if (!any_turn || database_holds(path, session_id)) return;
    if (title.empty()) title = session_id;
    // Keeps the same role and text tests as the first pass, so any_turn holds for what is emitted
    // here.
    extract::read_jsonl(path, [&](std::int64_t line, Json&& row) {
        std::string role = json::text_or(row.find("role"), "");
        if (!is_turn_role(role)) return true;
        std::string text = extract::visible_message_text(row.find("content"));
        if (text.empty()) return true;
        models::ThreadMessage message;
        message.source = "hermes";
        message.thread_id = session_id;
        message.message_id = extract::stem_line_id(session_id, line);
        message.path = path;
        message.line = line;
        message.timestamp = gateway_time(row.find("timestamp"));
        message.role = std::move(role);
        message.title = title;
        message.text = std::move(text);
        return sink(std::move(message));
    });
}

std::vector<std::string> hermes_homes(const Roots& roots, paths::PathStyle style) {
    std::vector<std::string> bases;
    // A value that is not empty replaces the default folders altogether; an empty one counts as
    // unset.
    if (auto home = paths::env_value(roots.env, "HERMES_HOME"); home && !home->empty()) {
        bases.push_back(*home);
    } else {
        bases.push_back(paths::join_path(roots.home, {".hermes"}));
        if (auto local = paths::env_value(roots.env, "LOCALAPPDATA"); local && !local->empty())
            bases.push_back(paths::join_path(*local, {"hermes"}));
        // Added even when LOCALAPPDATA is set, and often the same folder, hence the removal of
        // duplicates that follows.
        bases.push_back(paths::join_path(roots.home, {"AppData", "Local", "hermes"}));
        paths::remove_duplicate_paths(bases, style);
    }
    std::vector<std::string> homes;
    for (const std::string& base : bases) {
        // A base that does not exist is left out together with its profiles.
        if (!paths::path_exists(base)) continue;
        homes.push_back(base);
        std::vector<std::string> profiles;
        for (FolderEntry& entry : folder_entries(paths::join_path(base, {"profiles"})))
            if (entry.is_folder) profiles.push_back(std::move(entry.path));
        // Sorted within each base, so the base itself comes first and its profiles follow in a
        // steady order.
        paths::sort_paths(profiles, style);
        homes.insert(homes.end(), profiles.begin(), profiles.end());
    }
    return homes;
}

std::vector<std::string> hermes_paths(const Roots& roots, paths::PathStyle style) {
    std::vector<std::string> files;
    for (const std::string& home : hermes_homes(roots, style)) {
        const std::string db = paths::join_path(home, {"state.db"});
        if (paths::path_exists(db)) files.push_back(db);
        std::vector<std::string> logs;
        for (FolderEntry& entry : folder_entries(paths::join_path(home, {"sessions"}))) {
            if (entry.is_folder) continue;
            // The lowered copy serves for matching alone, and the path keeps its own spelling.
            // "Session_a.json" is thus accepted on Windows and passed over elsewhere.
            const std::string name =
                style == paths::PathStyle::Windows ? unicode::unicode_lower(entry.name) : entry.name;
            // The underscore in the prefix keeps out "sessions.json", which holds names and no
            // turns.
            if ((name.starts_with(LOG_PREFIX) && has_extension(name, ".json")) ||
                has_extension(name, ".jsonl"))
                logs.push_back(std::move(entry.path));
        }
        paths::sort_paths(logs, style);
        files.insert(files.end(), logs.begin(), logs.end());
    }
    // Runs over the files of all homes together, so a store reached through two homes under the
    // same path is read once.
    paths::remove_duplicate_paths(files, style);
    return files;
}

}  // namespace wendlow::sources
