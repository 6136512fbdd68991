// Timestamp text: the input read as JSON (a number, most usefully) and as
// the raw bits of a double.

#include "dates/timestamp_text.hpp"

#include <cstdint>
#include <cstring>

#include "fuzz_support.hpp"
#include "json/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wendlow;
    const std::string_view text = fuzz::as_text(data, size);
    if (auto value = json::try_parse_json(text)) (void)dates::timestamp_text(*value);
    if (size >= sizeof(double)) {
        double number = 0;
        std::memcpy(&number, data, sizeof number);
        (void)dates::timestamp_text_of_number(number, "given");
    }
    return 0;
}
