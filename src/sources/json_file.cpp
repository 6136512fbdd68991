#include "sources/json_file.hpp"

#include <cstring>
#include <filesystem>
#include <string_view>

#include "extract/jsonl_reader.hpp"
#include "models/message_sink.hpp"
#include "paths/regular_file.hpp"

namespace wendlow::sources {

namespace {

// A whole document is held in memory to be read: one larger than the longest
// line a JSONL transcript may have is refused rather than read.
bool too_large(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return !ec && size > extract::MAX_LINE_BYTES;
}

std::string read_regular_file(const std::string& path) {
    if (!paths::is_regular_file_following_links(path))
        throw models::ReadError("cannot open " + path + ": not a regular file");
    if (too_large(path)) throw models::ReadError("cannot read " + path + ": larger than 256 MB");
    int error = 0;
    std::optional<std::string> text = paths::read_whole_file(path, error);
    if (!text) throw models::ReadError("cannot read " + path + ": " + std::strerror(error));
    return std::move(*text);
}

// Ill-formed UTF-8 repaired as for JSONL lines; a byte-order mark, which some
// editors leave at the start of a JSON file, dropped.
std::string_view prepared(std::string_view text, std::string& scratch) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return extract::prepare_jsonl_line(text, scratch);
}

}  // namespace

json::Json read_json_file(const std::string& path) {
    std::string text = read_regular_file(path);
    std::string scratch;
    const std::string_view ready = prepared(text, scratch);
    // Text that needed no mending is handed over whole, so that a large
    // document is parsed in its own buffer rather than in a copy of it.
    if (ready.data() == text.data() && ready.size() == text.size()) {
        if (std::optional<json::Json> document = json::try_parse_json_owned(std::move(text)))
            return std::move(*document);
        // The failed parse may have used the text up: read it again for the
        // message that says where it is broken.
        text = read_regular_file(path);
    }
    try {
        return json::parse_json(prepared(text, scratch));
    } catch (const json::JsonSyntaxError& error) {
        throw models::ReadError("cannot read " + path + ": " + error.what());
    }
}

namespace {

using StreamingParse = std::optional<json::Json> (*)(std::string&&, std::string_view,
                                                     const std::function<void(json::Json&&)>&);

json::Json read_streaming(const std::string& path, std::string_view array_name,
                          const std::function<void(json::Json&&)>& on_item, StreamingParse parse) {
    std::string text = read_regular_file(path);
    std::string scratch;
    const std::string_view ready = prepared(text, scratch);
    if (ready.data() != text.data() || ready.size() != text.size()) return read_json_file(path);
    bool handed_out = false;
    const std::function<void(json::Json &&)> counted = [&](json::Json&& item) {
        handed_out = true;
        on_item(std::move(item));
    };
    if (std::optional<json::Json> document = parse(std::move(text), array_name, counted))
        return std::move(*document);
    // The failed parse may have used the text up: read it again for the
    // message. Items already handed out cannot be taken back, so a file that
    // reads well the second time changed in between and fails this time.
    json::Json again = read_json_file(path);
    if (!handed_out) return again;
    throw models::ReadError("cannot read " + path + ": changed while it was read");
}

}  // namespace

json::Json read_json_file_streaming(const std::string& path, std::string_view array_name,
                                    const std::function<void(json::Json&&)>& on_item) {
    return read_streaming(path, array_name, on_item, json::try_parse_json_streaming);
}

json::Json read_json_file_streaming_array(const std::string& path, std::string_view array_name,
                                          const std::function<void(json::Json&&)>& on_item) {
    return read_streaming(path, array_name, on_item, json::try_parse_json_streaming_array);
}

std::optional<json::Json> read_json_file_if_any(const std::string& path) {
    std::optional<std::string> text = read_text_file_if_any(path);
    if (!text) return std::nullopt;
    std::string scratch;
    return json::try_parse_json(prepared(*text, scratch));
}

std::optional<std::string> read_text_file_if_any(const std::string& path) {
    if (!paths::is_regular_file_following_links(path) || too_large(path)) return std::nullopt;
    int error = 0;
    return paths::read_whole_file(path, error);
}

}  // namespace wendlow::sources
