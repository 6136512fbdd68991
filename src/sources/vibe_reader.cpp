/*
 * Finds the session files of Vibe and turns their messages into records. vibe_paths lists the
 * default log folder and, when config.toml names another absolute one, that folder too.
 * vibe_messages then reads a file by its extension: a .jsonl takes its metadata from meta.json
 * beside it, and another file holds metadata and messages in one document. Both ways filter
 * messages through turn_of and pass them to an Emitter, which must be finished, or the last
 * message is lost.
 */
#include "sources/vibe_reader.hpp"

#include <optional>

#include "dates/timestamp_text.hpp"
#include "extract/jsonl_reader.hpp"
#include "extract/text_flatten.hpp"
#include "extract/value_rules.hpp"
#include "json/value_rules.hpp"
#include "paths/file_listing.hpp"
#include "paths/path_join.hpp"
#include "paths/path_order.hpp"
#include "paths/path_parts.hpp"
#include "sources/json_file.hpp"
#include "sources/reader_support.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

constexpr std::size_t TITLE_CHARS = 120;

// Index where the last component begins: 3 for "/a/b.json", 0 for a bare name, and the full length
// when the path ends in a separator.
std::size_t name_start(const std::string& path, paths::PathStyle style) {
    std::size_t at = path.size();
    while (at > 0 && !paths::is_separator(path[at - 1], style)) --at;
    return at;
}

std::string last_name(const std::string& path, paths::PathStyle style) {
    return path.substr(name_start(path, style));
}

// Cuts the separator off too, so "/a/b" gives "/a"; a bare name has no parent and gives "".
std::string parent_text(const std::string& path, paths::PathStyle style) {
    const std::size_t at = name_start(path, style);
    return at == 0 ? std::string() : path.substr(0, at - 1);
}

bool is_session_name(const std::string& name) { return name.starts_with("session_"); }

// Sees the name alone and so accepts a match at any depth; sessions_in checks afterwards where the
// file lies.
bool is_listed_name(const std::string& name) {
    return name == "messages.jsonl" || (is_session_name(name) && name.ends_with(".json"));
}

// What a session's messages share, from its metadata.
struct Session {
    std::string id;
    std::string cwd;
    std::string title;
    std::string started;
    std::string ended;
};

Session session_of(const Json* metadata, std::string fallback_id) {
    static const Json none = Json::object();
    const Json& meta = metadata != nullptr && metadata->is_object() ? *metadata : none;
    Session session;
    session.id = json::text_or(meta.find("session_id"), fallback_id);
    // An id that is present but empty would leave the records without a thread, so it falls back
    // like a missing one.
    if (session.id.empty()) session.id = std::move(fallback_id);
    const Json* environment = meta.find("environment");
    if (environment != nullptr) session.cwd = json::text_or(environment->find("working_directory"), "");
    session.title = extract::compact_text(json::text_or(meta.find("title"), ""), TITLE_CHARS);
    session.started = dates::timestamp_text(meta.find("start_time"));
    session.ended = dates::timestamp_text(meta.find("end_time"));
    // Without an end time the last turn is stamped with the start time, like the others.
    if (session.ended.empty()) session.ended = session.started;
    return session;
}

struct Turn {
    // The physical line in messages.jsonl, or the position in the message list, from 1, in a
    // session_*.json file.
    std::int64_t line = 0;
    std::string role;
    std::string text;
    std::string message_id;
};

// A user or assistant message that Vibe did not inject itself, with text.
bool turn_of(const Json& message, std::int64_t line, const std::string& stem, Turn& turn) {
    if (!message.is_object()) return false;
    std::string role = json::text_or(message.find("role"), "");
    if (role != "user" && role != "assistant") return false;
    const Json* injected = message.find("injected");
    // Only a JSON true drops the message; a missing flag, a null or the string "true" keeps it.
    if (injected != nullptr && injected->is_bool() && injected->boolean) return false;
    std::string text = extract::visible_message_text(message.find("content"));
    if (text.empty()) return false;
    turn = Turn{line, std::move(role), std::move(text),
                json::text_or(message.find("message_id"), extract::stem_line_id(stem, line))};
    return true;
}

// Hands the turns on one behind, so that the last can take the end time.
struct Emitter {
    // Path and sink are held by reference, so both must outlive the emitter.
    const std::string& path;
    const models::MessageSink& sink;
    Session session;
    Turn held;
    bool holding = false;
    // Set once the sink has answered false; from then on neither take nor finish hands anything to
    // it.
    bool stopped = false;

    // Runs before the held turn is handed on, so a title found in a user turn also reaches the
    // turn just before it. For assistant, user the assistant's record already carries the user's
    // text as title; with two assistant turns first, the earlier one has gone out under the folder
    // name or id.
    void name_after(const Turn& turn) {
        if (session.title.empty() && turn.role == "user")
            session.title = extract::compact_text(turn.text, TITLE_CHARS);
    }

    // Empties the turn's strings into the record, so a turn can be handed on once. The answer is
    // the sink's: false means stop.
    bool hand_on(Turn&& turn, const std::string& time) {
        models::ThreadMessage record;
        record.source = "vibe";
        record.thread_id = session.id;
        record.message_id = std::move(turn.message_id);
        record.path = path;
        record.line = turn.line;
        record.timestamp = time;
        record.role = std::move(turn.role);
        record.cwd = session.cwd;
        record.title = !session.title.empty() ? session.title
                       : !session.cwd.empty() ? paths::cwd_folder_name(session.cwd)
                                              : session.id;
        record.text = std::move(turn.text);
        return sink(std::move(record));
    }

    // With turns A, B and C, take(A) sends nothing, take(B) sends A and take(C) sends B, both with
    // the start time; finish then sends C with the end time.
    bool take(Turn&& turn) {
        if (stopped) return false;
        name_after(turn);
        if (holding && !hand_on(std::move(held), session.started)) stopped = true;
        held = std::move(turn);
        holding = true;
        return !stopped;
    }

    // A session of one turn is sent from here alone, with the end time. Clearing `holding` makes a
    // second call do nothing.
    void finish() {
        if (holding && !stopped) hand_on(std::move(held), session.ended);
        holding = false;
    }
};

// messages.jsonl with meta.json beside it.
void folder_session(const std::string& path, const models::MessageSink& sink) {
    const paths::PathStyle style = paths::host_path_style();
    const std::string folder = parent_text(path, style);
    const std::optional<Json> meta = read_json_file_if_any(paths::join_path(folder, {"meta.json"}));
    // The folder's name stands in for a missing session id and goes into made-up message ids,
    // since the file itself has the same name in every session.
    const std::string name = last_name(folder, style);
    Emitter emitter{path, sink, session_of(meta ? &*meta : nullptr, name), {}, false, false};
    extract::read_jsonl(path, [&](std::int64_t line, Json&& row) {
        Turn turn;
        // A row that gives no turn answers true and the reading goes on; only a refusal by the
        // sink ends it.
        return !turn_of(row, line, name, turn) || emitter.take(std::move(turn));
    });
    emitter.finish();
}

// session_*.json: {metadata, messages}. The messages come to hand while
// the file is read, before the metadata that may follow them is known, so
// their text is kept until the document is whole.
void file_session(const std::string& path, const models::MessageSink& sink) {
    const std::string stem = paths::file_stem(path);
    std::vector<Turn> turns;
    std::int64_t index = 0;
    auto take = [&](const Json& message) {
        ++index;
        Turn turn;
        if (turn_of(message, index, stem, turn)) turns.push_back(std::move(turn));
    };
    const Json document = read_json_file_streaming(path, "messages", [&](Json&& item) { take(item); });
    // A document that is no object, or messages that are no list: reading the
    // file as a session with no turns would drop what the index holds of it
    // without a word.
    if (!document.is_object())
        throw models::ReadError("cannot read " + path + ": it holds no session object");
    const Json* messages = document.find("messages");
    if (messages != nullptr && !messages->is_array())
        throw models::ReadError("cannot read " + path + ": its messages are not a list");
    // Messages still in the returned document pass through the same lambda, numbered on from the
    // streamed ones.
    if (messages != nullptr)
        for (const Json& message : messages->items) take(message);
    Emitter emitter{path, sink, session_of(document.find("metadata"), stem), {}, false, false};
    // Leaving early skips finish, which would send nothing after the sink has stopped.
    for (Turn& turn : turns)
        if (!emitter.take(std::move(turn))) return;
    emitter.finish();
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // A carriage return is cut only at the end, where a line of a CRLF file split at the newline
    // keeps it.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// A TOML string on one line: "basic" (the escapes a path needs) or 'literal'.
std::optional<std::string> toml_string(std::string_view value) {
    if (value.size() < 2) return std::nullopt;
    const char quote = value.front();
    if (quote != '"' && quote != '\'') return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i < value.size(); ++i) {
        const char c = value[i];
        if (c == quote) {
            const std::string_view rest = trimmed(value.substr(i + 1));
            // Only a comment may follow the closing quote. This also turns away a triple-quoted
            // string, whose first two quotes look like an empty string followed by a third.
            if (!rest.empty() && rest.front() != '#') return std::nullopt;
            return out;
        }
        if (c == '\\' && quote == '"') {
            if (++i >= value.size()) return std::nullopt;
            const char escaped = value[i];
            if (escaped != '\\' && escaped != '"') return std::nullopt;
            out += escaped;
            continue;
        }
        out += c;
    }
    return std::nullopt;
}

// The value of `key = ...` on this line, when the line sets that key.
std::optional<std::string_view> key_value(std::string_view line, std::string_view key) {
    if (!line.starts_with(key)) return std::nullopt;
    std::string_view rest = trimmed(line.substr(key.size()));
    // Rejects longer keys that merely begin with this one: "save_dir_old = 1" leaves "_old = 1",
    // which has no equals sign in front. The value returned still has its quotes and any comment
    // after it.
    if (!rest.starts_with('=')) return std::nullopt;
    return trimmed(rest.substr(1));
}

bool is_absolute(const std::string& path, paths::PathStyle style) {
    if (!path.empty() && paths::is_separator(path[0], style)) return true;
    return style == paths::PathStyle::Windows && path.size() >= 2 && path[1] == ':';
}

std::string home_expanded(const std::string& dir, const Roots& roots, paths::PathStyle style) {
    if (dir == "~") return roots.home;
    // "~/x" loses two characters, so the rest joins as a relative path. "~name/x" comes back
    // unchanged, and vibe_paths then drops it as not absolute.
    if (dir.size() > 1 && dir[0] == '~' && paths::is_separator(dir[1], style))
        return paths::join_path(roots.home, dir.substr(2));
    return dir;
}

// logs/session/session_*.json, and logs/session/session_*/messages.jsonl.
void sessions_in(const std::string& logs, paths::PathStyle style, std::vector<std::string>& out) {
    const std::string logs_key = paths::path_identity(logs, style);
    for (auto& file : paths::list_files_below(logs, is_listed_name, style)) {
        const std::string parent = parent_text(file, style);
        const bool older = last_name(file, style) != "messages.jsonl";
        // The folder that must be the log folder itself: the parent of a session_*.json, the
        // grandparent of a messages.jsonl. A deeper session_1/sub/messages.jsonl yields session_1
        // here and is skipped.
        const std::string top = older ? parent : parent_text(parent, style);
        if (paths::path_identity(top, style) != logs_key) continue;
        if (!older && !is_session_name(last_name(parent, style))) continue;
        out.push_back(std::move(file));
    }
}

}  // namespace

// Walks the config line by line, tracking which table it is in, and accepts the setting under its
// own table or as a dotted key before the first header. When it is set twice the last one counts,
// even if that value can't be read and so leaves none.
std::optional<std::string> vibe_save_dir(std::string_view config) {
    enum class Place { Top, SessionLogging, Other };
    Place place = Place::Top;
    std::optional<std::string> found;
    while (!config.empty()) {
        const std::size_t end = config.find('\n');
        const std::string_view line = trimmed(config.substr(0, end));
        // The last line may lack a newline; npos + 1 would wrap to 0, remove nothing and loop for
        // ever.
        config.remove_prefix(end == std::string_view::npos ? config.size() : end + 1);
        if (line.starts_with('[')) {
            const std::size_t close = line.find(']');
            // "[ session_logging ] # note" counts as the table. "[session_logging.x]" and
            // "[[session_logging]]" don't, because the text up to the first "]" differs from the
            // name.
            const bool ours = close != std::string_view::npos &&
                              trimmed(line.substr(1, close - 1)) == "session_logging" &&
                              (close + 1 == line.size() || trimmed(line.substr(close + 1)).starts_with('#') ||
                               trimmed(line.substr(close + 1)).empty());
            place = ours ? Place::SessionLogging : Place::Other;
            continue;
        }
        std::optional<std::string_view> value;
        if (place == Place::SessionLogging) value = key_value(line, "save_dir");
        if (place == Place::Top) value = key_value(line, "session_logging.save_dir");
        if (value) found = toml_string(*value);
    }
    // An empty setting counts as none, so the caller stays with the default folder.
    if (found && found->empty()) return std::nullopt;
    return found;
}

std::vector<std::string> vibe_paths(const Roots& roots, paths::PathStyle style) {
    const std::string home = env_or(roots, "VIBE_HOME", paths::join_path(roots.home, {".vibe"}));
    const std::string logs = paths::join_path(home, {"logs", "session"});
    std::vector<std::string> out;
    // The default folder is listed whatever the config says, so sessions kept there still appear
    // when save_dir points elsewhere.
    sessions_in(logs, style, out);
    const std::optional<std::string> config = read_text_file_if_any(paths::join_path(home, {"config.toml"}));
    if (!config) return out;
    const std::optional<std::string> save_dir = vibe_save_dir(*config);
    if (!save_dir) return out;
    // A relative folder is Vibe's own working directory's, unknown here.
    const std::string moved = home_expanded(*save_dir, roots, style);
    if (!is_absolute(moved, style)) return out;
    // A save_dir that names the default folder would list every session twice.
    if (paths::path_identity(moved, style) == paths::path_identity(logs, style)) return out;
    sessions_in(moved, style, out);
    return out;
}

void vibe_messages(const std::string& path, const models::MessageSink& sink) {
    if (has_extension(path, ".jsonl"))
        folder_session(path, sink);
    else
        file_session(path, sink);
}

// The source name goes unused, as the records carry the fixed name "vibe".
void read_vibe(const std::string&, const std::string& path, const models::MessageSink& sink) {
    vibe_messages(path, sink);
}

}  // namespace wendlow::sources
