/*
 * Reads a whole file into one JSON value, checking that it is a regular file before opening it,
 * and offers a variant that turns a read failure into an empty result.
 */
#include "sources/whole_json_file.hpp"

#include <cerrno>
#include <cstring>

#include "models/message_sink.hpp"
#include "paths/regular_file.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::sources {

std::optional<json::Json> read_json_file(const std::string& path) {
    if (!paths::is_regular_file_following_links(path))
        throw models::ReadError("cannot open " + path + ": not a regular file");
    int error = 0;
    std::optional<std::string> bytes = paths::read_whole_file(path, error);
    if (!bytes) throw models::ReadError("cannot read " + path + ": " + std::strerror(error));
    // Only bytes that are not valid UTF-8 are decoded and replaced, so a stray byte need not cost
    // the document.
    if (!unicode::is_valid_utf8(*bytes)) *bytes = unicode::decode_utf8_lossy(*bytes);
    return json::try_parse_json(*bytes);
}

std::optional<json::Json> read_optional_json_file(const std::string& path) {
    try {
        return read_json_file(path);
    } catch (const models::ReadError&) {
        return std::nullopt;
    }
}

}  // namespace wendlow::sources
