/*
 * Small helpers on paths, file URIs and times. The path helpers work on the text alone and do not
 * touch the disk. URI and time values in the expected form are converted first; others pass
 * through as they came or go straight to the shared timestamp conversion.
 */
#include "sources/reader_support.hpp"

#include <cstdlib>

#include "dates/timestamp_text.hpp"
#include "paths/path_parts.hpp"

namespace wendlow::sources {

// Drops the last name, then the whole run of separators before it: "/a//b.json" gives "/a". When
// only separators remain, as in "/b.json", the first one is kept as the root.
std::string parent_folder(const std::string& path) {
    const paths::PathStyle style = paths::host_path_style();
    std::size_t end = path.size();
    while (end > 0 && !paths::is_separator(path[end - 1], style)) --end;
    if (end == 0) return {};
    std::size_t cut = end - 1;
    while (cut > 0 && paths::is_separator(path[cut - 1], style)) --cut;
    return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}

// Only the path's letters are lowered, so `extension` must be given in lower case.
bool has_extension(const std::string& path, std::string_view extension) {
    if (path.size() < extension.size()) return false;
    for (std::size_t i = 0; i < extension.size(); ++i) {
        char c = path[path.size() - extension.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != extension[i]) return false;
    }
    return true;
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" without two hex digits after it is copied as it stands. Decoding runs once:
        // "%2541" becomes "%41", not "A".
        if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
            hex_digit(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool all_digits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::string folder_of_file_uri(const std::string& uri) {
    if (!uri.starts_with("file://")) return uri;
    std::string rest = percent_decoded(std::string_view(uri).substr(7));
    // A drive letter after the empty host loses the slash before it.
    if (rest.size() >= 3 && rest[0] == '/' && rest[2] == ':' &&
        ((rest[1] >= 'A' && rest[1] <= 'Z') || (rest[1] >= 'a' && rest[1] <= 'z')))
        rest.erase(0, 1);
    return rest;
}

std::string time_text(const json::Json* value) {
    // With only digits in the text, strtod meets no sign, point or exponent and reads it to the
    // end.
    if (value != nullptr && value->is_string() && all_digits(value->text))
        return dates::timestamp_text(json::Json::number_value(std::strtod(value->text.c_str(), nullptr)));
    return dates::timestamp_text(value);
}

}  // namespace wendlow::sources
