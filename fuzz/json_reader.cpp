// The JSON reader: any bytes either parse or fail with JsonSyntaxError, and a
// parsed value survives writing and reading back unchanged.

#include <cstdint>
#include <cstdlib>

#include "fuzz_support.hpp"
#include "json/json.hpp"
#include "unicode/unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wendlow::json;
    const std::string_view text = wendlow::fuzz::as_text(data, size);
    std::optional<Json> value = try_parse_json(text);
    try {
        Json strict = parse_json(text);
        if (!value) std::abort();
    } catch (const JsonSyntaxError&) {
        if (value) std::abort();
    }
    // The program hands the reader only valid UTF-8 (lines are repaired
    // first); the writer repairs ill-formed bytes, which can make two
    // distinct raw names equal, so the round trip holds for valid text only.
    if (!value || !wendlow::unicode::is_valid_utf8(text)) return 0;
    const std::string line = to_json_line(*value);
    std::optional<Json> again = try_parse_json(line);
    if (!again || to_json_line(*again) != line) std::abort();
    const std::string sorted = to_ascii_sorted_json(*value, 2);
    if (!try_parse_json(sorted)) std::abort();
    return 0;
}
