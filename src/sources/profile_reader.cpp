/*
 * Turns a custom profile into files and each file's JSONL rows into message records. Path entries
 * are expanded to one sorted list without repeats. For a file, read_resumable supplies parsed rows
 * with their line numbers, and the profile's key paths pick each field through value_at_path and
 * scalar_text, with fallbacks taken from the row, the file name or the line. Rows share no state,
 * so a reading can start from a resume point without replaying earlier rows.
 */
#include "sources/profile_reader.hpp"

#include <filesystem>
#include <system_error>

#include "extract/jsonl_reader.hpp"
#include "extract/text_flatten.hpp"
#include "extract/value_rules.hpp"
#include "json/value_rules.hpp"
#include "paths/file_listing.hpp"
#include "paths/home_tilde.hpp"
#include "paths/path_order.hpp"
#include "paths/path_parts.hpp"
#include "sources/profile_reader_paths.hpp"
#include "sources/tail_reading.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::sources {

namespace fs = std::filesystem;
using json::Json;

namespace {

constexpr std::size_t TITLE_CHARS = 120;

// An empty part is not a number, so a key path such as "a..b" finds nothing in an array.
bool is_decimal_digits(std::string_view part) {
    if (part.empty()) return false;
    for (char c : part)
        if (c < '0' || c > '9') return false;
    return true;
}

// The index a run of digits names, or SIZE_MAX when it cannot be below any
// array's length.
std::size_t index_of(std::string_view digits) {
    std::size_t index = 0;
    for (char c : digits) {
        // Below this bound index * 10 + 9 still fits in size_t. Without the check a long run of
        // digits could wrap round to a small number and pick a real element.
        if (index > (SIZE_MAX - 9) / 10) return SIZE_MAX;
        index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    return index;
}

// The text to use, unless empty: then the fallback.
std::string or_else(std::string text, std::string fallback) {
    return text.empty() ? std::move(fallback) : std::move(text);
}

}  // namespace

std::vector<std::string> source_profile_paths(const profiles::SourceProfile& profile) {
    std::vector<std::string> files;
    for (const std::string& entry : profile.paths) {
        const std::string path = paths::expand_user(entry);
        std::error_code ec;
        fs::file_status status = fs::status(path, ec);
        // What exists is taken literally before the entry is tried as a pattern, so a folder
        // really named "logs[1]" is listed itself and its brackets are not read as a set.
        if (!ec && fs::is_directory(status)) {
            std::vector<std::string> listed = paths::list_jsonl_below_as_written(path);
            files.insert(files.end(), listed.begin(), listed.end());
        } else if (!ec && fs::exists(status)) {
            files.push_back(path);
        } else if (has_wildcard(path)) {
            std::vector<std::string> matched = glob_files(path);
            files.insert(files.end(), matched.begin(), matched.end());
        }
    }
    // Entries may overlap, for instance a folder and a file inside it, and each file must be read
    // once.
    paths::remove_duplicate_paths(files);
    paths::sort_paths(files);
    return files;
}

// Walks one part per round. With {"a": [7, {"b": 5}]}, the path "a.1.b" goes to the array, then to
// its element 1, then to 5. A part made of digits is an index only in an array; in an object it is
// looked up as a member name.
const Json* value_at_path(const Json& value, std::string_view key_path) {
    if (key_path.empty()) return nullptr;
    const Json* current = &value;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = key_path.find('.', start);
        std::string_view part =
            key_path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (current->is_object()) {
            current = current->find(part);
        } else if (current->is_array() && is_decimal_digits(part)) {
            std::size_t index = index_of(part);
            current = index < current->items.size() ? &current->items[index] : nullptr;
        } else {
            current = nullptr;
        }
        // Checked at every step, so the next round never follows a missing value, and a null
        // midway ends the walk like an absent key.
        if (current == nullptr || current->is_null()) return nullptr;
        if (dot == std::string_view::npos) return current;
        start = dot + 1;
    }
}

std::string scalar_text(const Json* value) {
    if (value == nullptr || value->is_null()) return {};
    if (value->is_array() || value->is_object()) return extract::content_to_text(*value);
    return json::text_form(*value);
}

ReadResume source_profile_messages_from(const profiles::SourceProfile& profile, const std::string& path,
                                        const ReadResume& from, const models::MessageSink& sink) {
    // The resume point goes back unchanged and the file is not opened.
    if (profile.format != "jsonl") return from;
    const std::string stem = paths::file_stem(path);
    return read_resumable(
        path, from, NoState{}, sink,
        [&](NoState&, std::int64_t line, Json&& row, const models::MessageSink& out) {
            const Json* content = value_at_path(row, profile.text_key);
            // A row without a value at text_key is flattened whole, so its content still yields a
            // record.
            std::string text = extract::content_to_text(content != nullptr ? *content : row);
            // True asks for the next row; a row without text is skipped and does not end the
            // reading.
            if (text.empty()) return true;

            models::ThreadMessage message;
            message.source = profile.name;
            // Rows that name no session are grouped under the file's name.
            message.thread_id = or_else(scalar_text(value_at_path(row, profile.session_key)), stem);
            message.message_id = or_else(scalar_text(value_at_path(row, profile.message_key)),
                                         extract::stem_line_id(stem, line));
            message.path = path;
            message.line = line;
            message.timestamp = scalar_text(value_at_path(row, profile.timestamp_key));
            // The profile's key comes first, then a plain top-level "role", then "unknown", so the
            // role is not left empty.
            message.role = or_else(scalar_text(value_at_path(row, profile.role_key)),
                                   or_else(scalar_text(row.find("role")), "unknown"));
            message.cwd = scalar_text(value_at_path(row, profile.cwd_key));
            std::string title = scalar_text(value_at_path(row, profile.title_key));
            // Cut by code points, so a multi-byte character is not split.
            if (title.empty()) title = std::string(unicode::codepoint_prefix(text, TITLE_CHARS));
            message.title = extract::compact_text(title, TITLE_CHARS);
            message.text = extract::compact_text(text);
            message.metadata = Json::object();
            message.metadata.set("profile", Json::string(profile.name));
            return out(std::move(message));
        });
}

void source_profile_messages(const profiles::SourceProfile& profile, const std::string& path,
                             const models::MessageSink& sink) {
    source_profile_messages_from(profile, path, ReadResume{}, sink);
}

}  // namespace wendlow::sources
