// Cursor's agent transcripts. Where both forms of a chat were written side by
// side they hold the same turns; the .txt is read, since it marks thinking,
// tool calls and tool results ("[Thinking]", "<think>", "[Tool call]",
// "[Tool result]"), while the .jsonl puts thinking summaries in the same
// text blocks as the answer with nothing to tell them apart. A chat written
// only as .jsonl is read from it, its text blocks whole.

#include "sources/cursor_agent_reader.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "dates/timestamp_text.hpp"
#include "extract/jsonl_reader.hpp"
#include "extract/value_rules.hpp"
#include "json/value_rules.hpp"
#include "paths/file_fingerprint.hpp"
#include "paths/path_join.hpp"
#include "paths/path_parts.hpp"
#include "paths/regular_file.hpp"
#include "sources/cursor_agent_text.hpp"
#include "sources/reader_support.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t TITLE_CHARS = 120;
constexpr std::string_view TRANSCRIPTS = "agent-transcripts";

bool ends_with_folded(const std::string& name, std::string_view suffix, paths::PathStyle style) {
    const std::string key = style == paths::PathStyle::Windows ? unicode::unicode_lower(name) : name;
    return key.size() > suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The project slug of a transcript: the name of the folder above its
// agent-transcripts folder (one more level up for <id>/<id>.jsonl).
std::string slug_of(const std::string& path) {
    std::string folder = parent_folder(path);
    for (int depth = 0; depth < 2 && !folder.empty(); ++depth) {
        if (paths::cwd_folder_name(folder) == TRANSCRIPTS)
            return paths::cwd_folder_name(parent_folder(folder));
        folder = parent_folder(folder);
    }
    return {};
}

// The folder a slug names: a path the transcript mentions that spells it,
// else the slug read with every "-" as "/" when that folder exists here. A
// folder is never guessed: "-" also stands inside names.
std::string folder_of(const std::string& path, const std::string& slug) {
    if (slug.empty()) return {};
    std::string found;
    extract::for_each_line(path, [&](std::int64_t, std::string_view line) {
        if (line.find(slug.substr(0, slug.find('-'))) == std::string_view::npos) return true;
        found = cursor_slug_folder_in(slug, line);
        return found.empty();
    });
    if (!found.empty()) return found;
    std::string plain = "/" + slug;
    for (char& c : plain)
        if (c == '-') c = '/';
    std::error_code error;
    return fs::is_directory(plain, error) ? plain : std::string();
}

std::string modified_time(const std::string& path) {
    try {
        const paths::FileFingerprint print = paths::file_fingerprint(path);
        return dates::timestamp_text_of_number(static_cast<double>(print.mtime_ns) / 1e9, "");
    } catch (const std::exception&) {
        return {};
    }
}

struct Session {
    std::string path;
    std::string stem;
    std::string cwd;
    std::string timestamp;
    std::string title;
};

bool hand_out(Session& session, std::int64_t line, std::string role, std::string text,
              const models::MessageSink& sink) {
    if (text.empty()) return true;
    if (session.title.empty() && role == "user") session.title = extract::compact_text(text, TITLE_CHARS);
    models::ThreadMessage record;
    record.source = "cursor-agent";
    record.thread_id = session.stem;
    record.message_id = extract::stem_line_id(session.stem, line);
    record.path = session.path;
    record.line = line;
    record.timestamp = session.timestamp;
    record.role = std::move(role);
    record.cwd = session.cwd;
    record.title = !session.title.empty() ? session.title
                   : !session.cwd.empty() ? paths::cwd_folder_name(session.cwd)
                                          : session.stem;
    record.text = std::move(text);
    record.metadata.set("row_type", Json::string("transcript"));
    return sink(std::move(record));
}

// A block opens at a line "user:" or "assistant:" that starts the file or
// follows a blank line.
void read_text_form(Session& session, const models::MessageSink& sink) {
    std::string role;
    std::int64_t opened = 0;
    CursorUserText user;
    CursorAssistantText assistant;
    bool after_blank = true;
    bool stopped = false;
    const auto close_block = [&]() {
        if (role.empty()) return true;
        std::string text = role == "user" ? user.finish() : assistant.finish();
        user = CursorUserText{};
        assistant = CursorAssistantText{};
        return hand_out(session, opened, std::exchange(role, std::string()), std::move(text), sink);
    };
    extract::for_each_line(session.path, [&](std::int64_t number, std::string_view line) {
        const std::string_view bare = unicode::trim_unicode_whitespace(line);
        if (after_blank && (bare == "user:" || bare == "assistant:")) {
            if (!close_block()) {
                stopped = true;
                return false;
            }
            role = std::string(bare.substr(0, bare.size() - 1));
            opened = number;
            after_blank = false;
            return true;
        }
        after_blank = bare.empty();
        if (role == "user") user.add_line(line);
        if (role == "assistant") assistant.add_line(line);
        return true;
    });
    if (!stopped) close_block();
}

// One text of a row's content: its strings and its parts typed "text", one
// line break between them.
template <typename Text>
std::string content_text(const Json* content) {
    Text text;
    const auto add = [&](const std::string& piece) {
        std::size_t start = 0;
        while (start <= piece.size()) {
            const std::size_t end = piece.find('\n', start);
            text.add_line(
                std::string_view(piece).substr(start, end == std::string::npos ? end : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    };
    if (content == nullptr) return {};
    if (content->is_string()) add(content->text);
    if (content->is_array()) {
        for (const Json& part : content->items) {
            if (part.is_string()) add(part.text);
            if (part.is_object() && json::text_or(part.find("type"), "") == "text") {
                const Json* piece = part.find("text");
                if (piece != nullptr && piece->is_string()) add(piece->text);
            }
        }
    }
    return text.finish();
}

void read_json_lines(Session& session, const models::MessageSink& sink) {
    const Json empty = Json::object();
    extract::read_jsonl(session.path, [&](std::int64_t line, Json&& row) {
        const std::string role = json::text_or(row.find("role"), "");
        if (role != "user" && role != "assistant") return true;
        const Json* message = row.find("message");
        if (message == nullptr || !message->is_object()) message = &empty;
        std::string text = role == "user" ? content_text<CursorUserText>(message->find("content"))
                                          : content_text<CursorAssistantText>(message->find("content"));
        return hand_out(session, line, role, std::move(text), sink);
    });
}

// The forms of one chat found in its project's folder.
struct ChatForms {
    std::string text;   // <id>.txt
    std::string lines;  // <id>.jsonl, or <id>/<id>.jsonl
};

// The .txt, which marks thinking and tools, unless the .jsonl went on being
// written after it stopped: Cursor writes both as the chat goes, so a .jsonl
// newer by more than a minute is the one a later build still writes.
std::string current_form(const ChatForms& forms) {
    if (forms.text.empty() || forms.lines.empty()) return forms.text.empty() ? forms.lines : forms.text;
    std::error_code error;
    const auto text_time = fs::last_write_time(forms.text, error);
    if (error) return forms.lines;
    const auto lines_time = fs::last_write_time(forms.lines, error);
    if (error) return forms.text;
    return lines_time > text_time + std::chrono::minutes(1) ? forms.lines : forms.text;
}

}  // namespace

void cursor_agent_messages(const std::string& path, const models::MessageSink& sink) {
    Session session;
    session.path = path;
    session.stem = paths::file_stem(path);
    session.timestamp = modified_time(path);
    session.cwd = folder_of(path, slug_of(path));
    if (has_extension(path, ".txt")) {
        read_text_form(session, sink);
    } else {
        read_json_lines(session, sink);
    }
}

void read_cursor_agent(const std::string&, const std::string& path, const models::MessageSink& sink) {
    cursor_agent_messages(path, sink);
}

std::vector<std::string> cursor_agent_paths(const Roots& roots, paths::PathStyle style) {
    const std::string root = env_or(roots, "CURSOR_CONFIG_DIR", paths::join_path(roots.home, {".cursor"}));
    const std::string projects = paths::join_path(root, {"projects"});
    std::vector<std::string> files;
    std::error_code error;
    fs::directory_iterator project(projects, error);
    if (error) return files;
    for (; project != fs::directory_iterator(); project.increment(error)) {
        if (error) break;
        std::error_code type_error;
        if (project->is_symlink(type_error) || !project->is_directory(type_error)) continue;
        const std::string folder = paths::join_path(
            paths::join_path(projects, project->path().filename().string()), "agent-transcripts");
        // Each chat's forms by its id.
        std::map<std::string, ChatForms> chats;
        std::error_code list_error;
        fs::directory_iterator entry(folder, list_error);
        if (list_error) continue;
        for (; entry != fs::directory_iterator(); entry.increment(list_error)) {
            if (list_error) break;
            const std::string name = entry->path().filename().string();
            const std::string file = paths::join_path(folder, name);
            std::error_code entry_error;
            if (entry->is_directory(entry_error) && !entry->is_symlink(entry_error)) {
                const std::string nested = paths::join_path(file, name + ".jsonl");
                ChatForms& forms = chats[name];
                if (forms.lines.empty() && paths::is_regular_file_following_links(nested))
                    forms.lines = nested;
                continue;
            }
            if (ends_with_folded(name, ".txt", style)) {
                chats[paths::file_stem(name, style)].text = file;
            } else if (ends_with_folded(name, ".jsonl", style)) {
                chats[paths::file_stem(name, style)].lines = file;
            }
        }
        for (auto& [id, forms] : chats) {
            std::string chosen = current_form(forms);
            if (!chosen.empty()) files.push_back(std::move(chosen));
        }
    }
    paths::sort_paths(files, style);
    return files;
}

}  // namespace wendlow::sources
