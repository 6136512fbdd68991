// Large texts are read in two passes (counted, then built in place) and
// small ones through the value stack; both roads give the same values, on
// random documents and on every real sample joined into one large text. A
// text of nothing but tiny values is refused instead of taking fifty times
// its size.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "../support/real_samples.hpp"
#include "json/json.hpp"
#include "json/reader_paths.hpp"

namespace {

using wendlow::json::Json;
using wendlow::json::JsonSyntaxError;
using wendlow::json::parse_json;
using wendlow::json::try_parse_json;
using wendlow::json::try_parse_json_in_one_pass;

constexpr std::size_t LARGE = std::size_t{1} << 20;

// A random value, written as JSON text: containers nested a few levels,
// repeated member names, escapes (lone low surrogates too), integers of any
// size, fractions, NaN and the infinities.
void random_value(std::mt19937& rng, std::string& out, int depth) {
    const int kind = static_cast<int>(rng() % (depth > 4 ? 6 : 9));
    auto pick = [&](std::initializer_list<const char*> options) {
        out += *(options.begin() + rng() % options.size());
    };
    switch (kind) {
        case 0:
            pick({"null", "true", "false"});
            break;
        case 1:
            pick({"0", "-0", "12", "-7", "123456789012345678901234567890", "9007199254740993", "-1e400"});
            break;
        case 2:
            pick({"1.5", "-0.0", "2e10", "1E-5", "NaN", "Infinity", "-Infinity", "3.14159265358979"});
            break;
        case 3:
        case 4:
        case 5: {
            out += '"';
            const std::size_t length = rng() % (rng() % 4 == 0 ? 200 : 12);
            for (std::size_t i = 0; i < length; ++i) {
                switch (rng() % 12) {
                    case 0:
                        out += "\\n";
                        break;
                    case 1:
                        out += "\\u00e9";
                        break;
                    case 2:
                        out += "\\udc00";  // a lone low surrogate
                        break;
                    case 3:
                        out += "\\ud83d\\ude00";
                        break;
                    case 4:
                        out += "\xC3\xA9";
                        break;
                    case 5:
                        out += "\\\"";
                        break;
                    default:
                        out += static_cast<char>('a' + rng() % 26);
                }
            }
            out += '"';
            break;
        }
        case 6:
        case 7: {
            out += '[';
            const std::size_t n = rng() % 6;
            for (std::size_t i = 0; i < n; ++i) {
                if (i > 0) out += ", ";
                random_value(rng, out, depth + 1);
            }
            out += ']';
            break;
        }
        default: {
            out += '{';
            const std::size_t n = rng() % 7;
            for (std::size_t i = 0; i < n; ++i) {
                if (i > 0) out += ',';
                // Few names, so that repeats are common.
                out += "\"k" + std::to_string(rng() % 5) + (rng() % 3 == 0 ? "\\u00e9" : "") + "\": ";
                random_value(rng, out, depth + 1);
            }
            out += '}';
        }
    }
}

std::string random_document(std::uint32_t seed, std::size_t at_least) {
    std::mt19937 rng(seed);
    std::string out = seed % 2 == 0 ? "[" : "{\"messages\": [";
    while (out.size() < at_least) {
        if (out.back() != '[') out += ",\n";
        random_value(rng, out, 0);
    }
    out += seed % 2 == 0 ? "]" : "], \"messages\": [1, 2], \"title\": \"t\"}";
    return out;
}

TEST(JsonLargeTexts, BothRoadsGiveTheSameValuesOnRandomDocuments) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        const std::string text = random_document(seed, LARGE + seed * 4096);
        SCOPED_TRACE(seed);
        const auto one_pass = try_parse_json_in_one_pass(text);
        ASSERT_TRUE(one_pass.has_value());
        const auto counted = try_parse_json(text);
        ASSERT_TRUE(counted.has_value());
        EXPECT_TRUE(*counted == *one_pass);
        EXPECT_EQ(wendlow::json::to_json_line(*counted), wendlow::json::to_json_line(*one_pass));
        // Parsed in the caller's own buffer.
        const auto owned = wendlow::json::try_parse_json_owned(std::string(text));
        ASSERT_TRUE(owned.has_value());
        EXPECT_TRUE(*owned == *one_pass);
    }
}

TEST(JsonLargeTexts, BothRoadsFailAlikeOnBrokenLargeTexts) {
    const std::string good = random_document(3, LARGE);
    const std::string broken[] = {
        good.substr(0, good.size() - 1),                     // cut short
        good + " x",                                         // text after the value
        good.substr(0, good.size() - 1) + ", -Inf]",         // a literal the reader refuses
        good.substr(0, good.size() - 1) + ", \"\\ud800\"]",  // a lone high surrogate: mended
    };
    for (const std::string& text : broken) {
        const auto one_pass = try_parse_json_in_one_pass(text);
        const auto counted = try_parse_json(text);
        ASSERT_EQ(counted.has_value(), one_pass.has_value());
        ASSERT_EQ(wendlow::json::try_parse_json_owned(std::string(text)).has_value(), one_pass.has_value());
        if (counted) {
            EXPECT_TRUE(*counted == *one_pass);
        }
    }
    EXPECT_THROW(parse_json(broken[0]), JsonSyntaxError);
}

TEST(JsonLargeTexts, TinyValuesBeyondTheBudgetAreRefused) {
    // 20 MB of one-digit numbers would take about a gigabyte as a tree.
    std::string zeros = "[";
    zeros.reserve(std::size_t{20} << 20);
    while (zeros.size() < (std::size_t{20} << 20)) zeros += "0,";
    zeros += "0]";
    EXPECT_FALSE(try_parse_json(zeros).has_value());
    try {
        parse_json(zeros);
        FAIL() << "no error";
    } catch (const JsonSyntaxError& error) {
        EXPECT_EQ(error.description, "Too many values for the size of the text");
    }
    // The same count of values in a text of the same size but made of
    // sentences is read.
    std::string words = "[";
    while (words.size() < (std::size_t{20} << 20)) words += "\"" + std::string(200, 'w') + "\",";
    words += "0]";
    EXPECT_TRUE(try_parse_json(words).has_value());
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

TEST(JsonLargeTexts, BothRoadsGiveTheSameValuesOnTheRealSamples) {
    REQUIRE_REAL_SAMPLES();
    const std::string root = wendlow::testing::real_samples_root();
    // Every document and every JSONL line of the samples, as items of one
    // array, repeated until it is large.
    std::string items;
    std::size_t values = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        const std::string text = read_file(entry.path());
        auto add = [&](const std::string& value) {
            if (!try_parse_json_in_one_pass(value)) return;
            if (!items.empty()) items += ",\n";
            items += value;
            ++values;
        };
        if (name.ends_with(".json")) add(text);
        if (name.ends_with(".jsonl")) {
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);) add(line);
        }
    }
    ASSERT_GT(values, 100u);
    std::string text = "[" + items;
    while (text.size() < LARGE) text += ",\n" + items;
    text += "]";
    const auto one_pass = try_parse_json_in_one_pass(text);
    const auto counted = try_parse_json(text);
    ASSERT_TRUE(one_pass.has_value());
    ASSERT_TRUE(counted.has_value());
    EXPECT_TRUE(*counted == *one_pass);
    EXPECT_EQ(wendlow::json::to_json_line(*counted), wendlow::json::to_json_line(*one_pass));
}

}  // namespace

namespace {

// A session document: a header, then its messages.
std::string session_document(std::uint32_t seed, std::size_t at_least, const std::string& before_messages) {
    std::mt19937 rng(seed);
    std::string out = "{\"sessionId\": \"s\", " + before_messages + "\"messages\": [";
    while (out.size() < at_least) {
        if (out.back() != '[') out += ",\n";
        random_value(rng, out, 1);
    }
    return out + "], \"summary\": \"done\"}";
}

struct Streamed {
    std::vector<Json> items;
    std::optional<Json> rest;
};

Streamed stream(const std::string& text) {
    Streamed out;
    out.rest = wendlow::json::try_parse_json_streaming(
        std::string(text), "messages", [&](Json&& item) { out.items.push_back(std::move(item)); });
    if (out.rest) {
        const Json* left = out.rest->find("messages");
        if (left != nullptr && left->is_array())
            for (const Json& item : left->items) out.items.push_back(item);
    }
    return out;
}

}  // namespace

TEST(JsonLargeTexts, StreamedItemsAndTheRestMakeTheWholeDocument) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        // Large, small, and with the name twice at the top (the first value
        // gives way to the last): each item is seen once, in order.
        for (const std::string& text :
             {session_document(seed, LARGE + 999, ""), session_document(seed, 5000, ""),
              session_document(seed, LARGE, "\"messages\": 0, ")}) {
            const auto whole = try_parse_json_in_one_pass(text);
            ASSERT_TRUE(whole.has_value());
            const Streamed streamed = stream(text);
            ASSERT_TRUE(streamed.rest.has_value());
            EXPECT_TRUE(streamed.items == whole->find("messages")->items);
            Json rest = *streamed.rest;
            Json expected = *whole;
            rest.set("messages", Json::array());
            expected.set("messages", Json::array());
            EXPECT_TRUE(rest == expected);
        }
    }
    // A member of that name that is no array, or below the top, stays where
    // it is.
    std::string nested = "{\"a\": {\"messages\": [1, 2]}, \"messages\": {\"x\": [";
    while (nested.size() < LARGE) nested += "\"" + std::string(100, 'm') + "\",";
    nested += "0]}}";
    const Streamed streamed = stream(nested);
    ASSERT_TRUE(streamed.rest.has_value());
    EXPECT_TRUE(*streamed.rest == *try_parse_json_in_one_pass(nested));
}

TEST(JsonLargeTexts, StreamingBoundsTheTreeByTheLargestItem) {
    // Dense messages beyond the budget for a whole tree are read streamed,
    // one message at a time.
    std::string text = "{\"messages\": [";
    std::size_t messages = 0;
    while (text.size() < (std::size_t{16} << 20)) {
        if (messages++ > 0) text += ',';
        text += "{\"type\": \"user\", \"n\": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0]}";
    }
    text += "]}";
    EXPECT_FALSE(try_parse_json(text).has_value());  // whole, it would take too much
    std::size_t seen = 0;
    const auto rest =
        wendlow::json::try_parse_json_streaming(std::string(text), "messages", [&](Json&&) { ++seen; });
    ASSERT_TRUE(rest.has_value());
    EXPECT_EQ(seen, messages);
}
