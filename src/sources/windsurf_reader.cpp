/*
 * Turns Windsurf transcripts, one JSON step per line, into chat messages for a sink. A file is
 * read in two passes: the first looks for a command's working directory, the second emits prompts
 * and answers, because the folder goes on every record, even those that come before the command.
 * Both passes parse lines through the same repairing function, and a line that still does not
 * parse is skipped without failing the file. The title is carried from line to line, so records
 * depend on file order. A separate function counts the encrypted store's files to tell the user
 * what is not indexed.
 */
#include "sources/windsurf_reader.hpp"

#include <filesystem>
#include <system_error>

#include "dates/timestamp_text.hpp"
#include "extract/jsonl_reader.hpp"
#include "extract/text_flatten.hpp"
#include "extract/value_rules.hpp"
#include "json/value_rules.hpp"
#include "paths/file_fingerprint.hpp"
#include "paths/file_listing.hpp"
#include "paths/path_join.hpp"
#include "paths/path_parts.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

constexpr std::size_t TITLE_CHARS = 120;

// The body of a step: the member named by its type.
const Json* step_body(const Json& row, const std::string& type) {
    const Json* body = row.find(type);
    return body != nullptr && body->is_object() ? body : nullptr;
}

// One line as a row. Windsurf writes a command's output into its strings as
// it came, terminal control characters included, which JSON allows only
// escaped: a line that does not parse is tried again with those escaped.
std::optional<Json> windsurf_row(std::string_view line, std::string& scratch) {
    if (std::optional<Json> row = extract::parse_jsonl_row(line, scratch)) return row;
    bool raw_control = false;
    for (char c : line) raw_control = raw_control || static_cast<unsigned char>(c) < 0x20;
    // Without a raw control byte the parse failed for some other reason, which escaping cannot
    // cure.
    if (!raw_control) return std::nullopt;
    static constexpr char HEX[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(line.size() + 16);
    bool in_string = false;
    bool after_backslash = false;
    for (char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (in_string && byte < 0x20) {
            escaped += "\\u00";
            escaped += HEX[byte >> 4];
            escaped += HEX[byte & 0xf];
            after_backslash = false;
            continue;
        }
        escaped += c;
        if (after_backslash) {
            after_backslash = false;
        } else if (in_string && c == '\\') {
            after_backslash = true;
        } else if (c == '"') {
            in_string = !in_string;
        }
    }
    std::string repaired;
    return extract::parse_jsonl_row(escaped, repaired);
}

// The working directory of the first command the file shows Cascade running,
// read ahead: only lines that mention a command are parsed.
std::string first_command_folder(const std::string& path) {
    std::string folder;
    std::string scratch;
    extract::for_each_line(path, [&](std::int64_t, std::string_view line) {
        // A cheap substring test that may also match a prompt quoting the word, so the parsed type
        // is checked again below. Returning true goes on to the next line, false ends the read.
        if (line.find("run_command") == std::string_view::npos) return true;
        const auto row = windsurf_row(line, scratch);
        if (!row || json::text_or(row->find("type"), "") != "run_command") return true;
        const Json* body = step_body(*row, "run_command");
        const Json* cwd = body != nullptr ? body->find("cwd") : nullptr;
        if (cwd == nullptr || !cwd->is_string() || cwd->text.empty()) return true;
        folder = cwd->text;
        return false;
    });
    return folder;
}

// The file's modification time as text, from nanoseconds to seconds (1500000000 gives 1.5). A
// filesystem error gives an empty string, so the messages are still read, without a time.
std::string last_change_of(const std::string& path) {
    try {
        const auto nanoseconds = paths::file_fingerprint(path).mtime_ns;
        return dates::timestamp_text_of_number(static_cast<double>(nanoseconds) / 1e9, "");
    } catch (const std::filesystem::filesystem_error&) {
        return {};
    }
}

}  // namespace

std::vector<std::string> windsurf_paths(const Roots& roots, paths::PathStyle style) {
    return paths::list_jsonl_below(paths::join_path(roots.home, {".windsurf", "transcripts"}), style);
}

void read_windsurf(const std::string& source, const std::string& path, const models::MessageSink& sink) {
    const std::string stem = paths::file_stem(path);
    const std::string cwd = first_command_folder(path);
    const std::string time = last_change_of(path);
    std::string title;

    std::string scratch;
    extract::for_each_line(path, [&](std::int64_t line, std::string_view physical) {
        std::optional<Json> parsed = windsurf_row(physical, scratch);
        if (!parsed) return true;
        const Json& row = *parsed;
        const std::string type = json::text_or(row.find("type"), "");
        // Other step types get a null role and are skipped.
        const char* role = type == "user_input" ? "user" : type == "planner_response" ? "assistant" : nullptr;
        if (role == nullptr) return true;
        const Json* body = step_body(row, type);
        if (body == nullptr) return true;
        std::string text =
            extract::visible_message_text(body->find(type == "user_input" ? "user_response" : "response"));
        if (text.empty()) return true;
        // Set once, by the first prompt with visible text. Records emitted before it fall back to
        // the folder's name, or to the file stem when no folder was found.
        if (title.empty() && type == "user_input") title = extract::compact_text(text, TITLE_CHARS);

        models::ThreadMessage record;
        record.source = source;
        record.thread_id = stem;
        record.message_id = extract::stem_line_id(stem, line);
        record.path = path;
        record.line = line;
        record.timestamp = time;
        record.role = role;
        record.cwd = cwd;
        record.title = !title.empty() ? title : !cwd.empty() ? paths::cwd_folder_name(cwd) : stem;
        record.text = std::move(text);
        record.metadata.set("row_type", Json::string(type));
        // The sink's answer is passed on as the loop's own: false stops reading the file.
        return sink(std::move(record));
    });
}

std::optional<std::string> windsurf_unreadable_note(const Roots& roots, paths::PathStyle style) {
    const std::string cascade = paths::join_path(roots.home, {".codeium", "windsurf", "cascade"});
    // The size test leaves out a file named just ".pb", which has no id before the suffix.
    const auto stores = paths::list_files_below(
        cascade, [](const std::string& name) { return name.size() > 3 && name.ends_with(".pb"); }, style);
    if (stores.empty()) return std::nullopt;
    return "Cascade's own store (" + cascade + ", " + std::to_string(stores.size()) + " file" +
           (stores.size() == 1 ? "" : "s") +
           ") is encrypted and cannot be read; only the transcripts that a"
           " post_cascade_response_with_transcript hook has Windsurf write to ~/.windsurf/transcripts are "
           "indexed";
}

}  // namespace wendlow::sources
