/*
 * Lists the conversation logs below the home folder and turns each one into message records.
 * Listing walks the conversation folders of both apps and picks one log for each; reading takes
 * the conversation id back out of that log's path, so the two must agree on the folder layout.
 * Rows then pass one at a time through a type filter and the tag stripping to the sink. The title
 * is the one value carried from row to row, which makes row order matter.
 */
#include "sources/antigravity_reader.hpp"

#include <filesystem>
#include <system_error>

#include "dates/timestamp_text.hpp"
#include "extract/jsonl_reader.hpp"
#include "extract/text_flatten.hpp"
#include "extract/value_rules.hpp"
#include "json/value_rules.hpp"
#include "paths/file_listing.hpp"
#include "paths/path_join.hpp"
#include "paths/path_parts.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

constexpr std::size_t TITLE_CHARS = 120;

// The text between each <tag> and its </tag> (to the end when it is not
// closed), or, with `keep_inside` false, the text outside those blocks.
std::string blocks(std::string_view text, std::string_view tag, bool keep_inside) {
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    std::string out;
    std::size_t at = 0;
    // With tag T, "a<T>b</T>c" gives "b" when keep_inside is true and "ac" when it is false. Tags
    // match exactly, and nested blocks of the same tag are not balanced: the first closing tag
    // ends the block.
    while (at < text.size()) {
        const std::size_t start = text.find(open, at);
        if (start == std::string_view::npos) {
            if (!keep_inside) out.append(text.substr(at));
            break;
        }
        if (!keep_inside) out.append(text.substr(at, start - at));
        const std::size_t inside = start + open.size();
        const std::size_t end = text.find(close, inside);
        if (keep_inside) {
            // Kept blocks are joined by a newline, but an empty first block leaves no leading one.
            if (!out.empty()) out += '\n';
            out.append(
                text.substr(inside, end == std::string_view::npos ? std::string_view::npos : end - inside));
        }
        // An unclosed block reaches the end of the text, so nothing after it counts as outside.
        if (end == std::string_view::npos) break;
        at = end + close.size();
    }
    return out;
}

// The conversation's id: the folder below brain/ that holds the log.
std::string conversation_id(const std::string& path) {
    const std::filesystem::path file(path);
    const std::filesystem::path logs = file.parent_path();
    const std::filesystem::path generated = logs.parent_path();
    // For brain/ab12/.system_generated/logs/transcript.jsonl the id is "ab12"; a log lying
    // anywhere else goes by its file stem.
    if (logs.filename() != "logs" || generated.filename() != ".system_generated")
        return paths::file_stem(path);
    const std::string id = generated.parent_path().filename().string();
    // Empty when a relative path starts at .system_generated, with no folder above it.
    return id.empty() ? paths::file_stem(path) : id;
}

// The log of one conversation folder: the full one, else the cut one.
std::string conversation_log(const std::string& folder) {
    const std::string logs = paths::join_path(folder, {".system_generated", "logs"});
    for (const char* name : {"transcript_full.jsonl", "transcript.jsonl"}) {
        const std::string log = paths::join_path(logs, name);
        std::error_code error;
        // The error_code overload makes a missing or unreachable file count as absent instead of
        // throwing.
        if (std::filesystem::is_regular_file(log, error)) return log;
    }
    return {};
}

}  // namespace

std::string antigravity_request_text(std::string_view content) {
    if (content.find("<USER_REQUEST>") != std::string_view::npos)
        return blocks(content, "USER_REQUEST", true);
    return blocks(blocks(content, "ADDITIONAL_METADATA", false), "USER_SETTINGS_CHANGE", false);
}

std::vector<std::string> antigravity_paths(const Roots& roots, paths::PathStyle style) {
    std::vector<std::string> files;
    for (const char* app : {"antigravity", "antigravity-cli"}) {
        const std::string brain = paths::join_path(roots.home, {".gemini", app, "brain"});
        std::error_code error;
        std::filesystem::directory_iterator folders(brain, error);
        // An app that is not installed has no brain folder; the other one is still listed.
        if (error) continue;
        std::vector<std::string> found;
        for (const auto end = std::filesystem::directory_iterator(); folders != end;
             folders.increment(error)) {
            if (error) break;
            if (!folders->is_directory(error)) continue;
            std::string log = conversation_log(paths::join_path(brain, folders->path().filename().string()));
            if (!log.empty()) found.push_back(std::move(log));
        }
        // Directory order is unspecified, so each app's logs are sorted on their own, keeping all
        // of antigravity before antigravity-cli.
        paths::sort_paths(found, style);
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

void read_antigravity(const std::string& source, const std::string& path, const models::MessageSink& sink) {
    const std::string id = conversation_id(path);
    std::string title;

    extract::read_jsonl(path, [&](std::int64_t line, Json&& row) {
        const std::string type = json::text_or(row.find("type"), "");
        const char* role = type == "USER_INPUT" ? "user" : type == "PLANNER_RESPONSE" ? "assistant" : nullptr;
        if (role == nullptr) return true;
        const Json* content = row.find("content");
        if (content == nullptr || !content->is_string()) return true;
        std::string text = extract::compact_text(
            type == "USER_INPUT" ? antigravity_request_text(content->text) : content->text);
        // A request holding nothing but stripped blocks ends here, so it yields neither a record
        // nor a title.
        if (text.empty()) return true;
        // Set once, by the first request with text; answers that come before it carry the
        // conversation id as their title.
        if (title.empty() && type == "USER_INPUT") title = extract::compact_text(text, TITLE_CHARS);

        const Json* step = row.find("step_index");
        models::ThreadMessage record;
        record.source = source;
        // A step_index of 7 gives "step-7" whatever line it stands on; without an integer there,
        // the id depends on the line number.
        record.thread_id = id;
        // A step keeps its number as the window of the log moves on.
        record.message_id = step != nullptr && step->is_integer() ? "step-" + json::text_form(*step)
                                                                  : extract::stem_line_id(id, line);
        record.path = path;
        record.line = line;
        record.timestamp = dates::timestamp_text(row.find("created_at"));
        record.role = role;
        record.title = !title.empty() ? title : id;
        record.text = std::move(text);
        record.metadata.set("row_type", Json::string(type));
        // The sink's answer goes back to the row loop, while skipped rows return true to keep
        // reading.
        return sink(std::move(record));
    });
}

}  // namespace wendlow::sources
