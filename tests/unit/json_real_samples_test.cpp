// The JSON reader and writers on real agent transcripts (the folder named by
// WENDLOW_REAL_SAMPLES; skipped when it is unset).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../support/real_samples.hpp"
#include "json/json.hpp"
#include "unicode/unicode.hpp"

namespace fs = std::filesystem;
using wendlow::json::Json;

namespace {

// The value with every object's members in sorted order, for comparing with
// what the sorted writer produced.
Json sorted(const Json& value) {
    Json out = value;
    // Array elements keep their places, since their order is part of the value; only the members
    // of objects found inside them move. The recursion ends at values with neither items nor
    // members.
    for (auto& item : out.items) item = sorted(item);
    for (auto& member : out.members) member.second = sorted(member.second);
    std::sort(out.members.begin(), out.members.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

}  // namespace

TEST(JsonRealSamples, EveryLineParsesAndBothWritersReadBack) {
    REQUIRE_REAL_SAMPLES();
    const std::string root = wendlow::testing::real_samples_root();

    std::size_t objects = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".jsonl") continue;
        // Binary mode hands the bytes over unchanged; the carriage return of a CRLF ending stays
        // in raw until the trim below drops it.
        std::ifstream in(entry.path(), std::ios::binary);
        std::string raw;
        std::size_t number = 0;
        while (std::getline(in, raw)) {
            // Blank lines are counted too, so the number in a failure trace is the line's place in
            // the file.
            ++number;
            std::string text = wendlow::unicode::decode_utf8_lossy(raw);
            std::string_view line = wendlow::unicode::trim_unicode_whitespace(text);
            if (line.empty()) continue;
            SCOPED_TRACE(entry.path().string() + ":" + std::to_string(number));
            auto value = wendlow::json::try_parse_json(line);
            // A failed ASSERT leaves the whole test, so the first bad line ends the run before the
            // empty optional is dereferenced.
            ASSERT_TRUE(value.has_value());
            ASSERT_TRUE(value->is_object());
            ++objects;

            std::string one_line = wendlow::json::to_json_line(*value);
            EXPECT_EQ(one_line.find('\n'), std::string::npos);
            EXPECT_EQ(wendlow::json::parse_json(one_line), *value);

            std::string ascii = wendlow::json::to_ascii_sorted_json(*value);
            // Where char is signed, byte 0xC3 is -61 and would pass as below 0x80 without the
            // cast.
            EXPECT_TRUE(std::all_of(ascii.begin(), ascii.end(),
                                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
            EXPECT_EQ(wendlow::json::parse_json(ascii), sorted(*value));
        }
    }
    // Without this, a samples folder holding no JSONL lines would pass with nothing checked.
    EXPECT_GT(objects, 0u);
}
