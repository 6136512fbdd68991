// A document that is itself an array of messages hands its items out one at
// a time while it is read; the items handed out and those left in the
// returned array are together the whole document's, in order.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "json/reader_paths.hpp"

namespace {

using wendlow::json::Json;
using wendlow::json::try_parse_json;
using wendlow::json::try_parse_json_in_one_pass;
using wendlow::json::try_parse_json_streaming_array;

constexpr std::size_t LARGE = std::size_t{1} << 20;

// Items of every kind a list of messages may hold: objects with nested
// arrays, bare arrays, strings with escapes, null; with `mended`, also the
// lone surrogates and huge numbers that the reader mends in a second read,
// which is done whole.
std::string random_item(std::mt19937& rng, bool mended) {
    switch (rng() % (mended ? 7 : 5)) {
        case 0:
            return "{\"role\": \"user\", \"content\": [{\"type\": \"text\", \"text\": \"hi \\u00e9 " +
                   std::to_string(rng()) + "\"}], \"ts\": " + std::to_string(rng()) + "}";
        case 1:
            return "[1, [2, [3]], {\"a\": []}]";
        case 2:
            return "\"" + std::string(rng() % 40, 'x') + "\\n\\u00e9\"";
        case 3:
            return "{\"role\": \"assistant\", \"role\": \"user\", \"n\": -0, \"f\": 1.5e300}";
        case 4:
            return "null";
        case 5:
            return "\"\\ud800\"";
        default:
            return "123456789012345678901234567890";
    }
}

std::string random_array(std::uint32_t seed, std::size_t at_least, bool mended = false) {
    std::mt19937 rng(seed);
    std::string out = "[";
    while (out.size() < at_least) {
        if (out.size() > 1) out += ",\n";
        out += random_item(rng, mended);
    }
    return out + "]";
}

struct Streamed {
    std::vector<Json> items;
    std::optional<Json> rest;
};

// Every item, handed out or left in the array that comes back, in order.
Streamed stream(const std::string& text, std::string_view member = "") {
    Streamed out;
    out.rest = try_parse_json_streaming_array(std::string(text), member,
                                              [&](Json&& item) { out.items.push_back(std::move(item)); });
    if (out.rest) {
        const Json* left = out.rest->is_array() ? &*out.rest : out.rest->find(member);
        if (left != nullptr && left->is_array())
            for (const Json& item : left->items) out.items.push_back(item);
    }
    return out;
}

}  // namespace

TEST(JsonRootStreaming, StreamedItemsAreTheWholeArrayInOrder) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        for (std::size_t size : {LARGE + 777, std::size_t{3000}, std::size_t{0}}) {
            const std::string text = random_array(seed, size);
            const auto whole = try_parse_json_in_one_pass(text);
            ASSERT_TRUE(whole.has_value());
            std::size_t handed_out = 0;
            const auto rest =
                try_parse_json_streaming_array(std::string(text), "messages", [&](Json&&) { ++handed_out; });
            ASSERT_TRUE(rest.has_value());
            ASSERT_TRUE(rest->is_array());
            // A large text streams every item; a small one is read whole.
            if (size >= LARGE) {
                EXPECT_EQ(handed_out, whole->items.size());
                EXPECT_TRUE(rest->items.empty());
            } else {
                EXPECT_EQ(handed_out, 0u);
            }
            const Streamed streamed = stream(text, "messages");
            EXPECT_TRUE(streamed.items == whole->items);
            // A text mended in a second read gives the same items too.
            const std::string mended = random_array(seed, size, true);
            EXPECT_TRUE(stream(mended).items == try_parse_json_in_one_pass(mended)->items);
        }
    }
}

TEST(JsonRootStreaming, RootObjectStreamsItsNamedMemberOnly) {
    std::string body = random_array(9, LARGE);
    const std::string object = "{\"history\": " + body + ", \"sessionId\": \"s\"}";
    const auto whole = try_parse_json_in_one_pass(object);
    ASSERT_TRUE(whole.has_value());
    // Named: the member's items are handed out, the rest of the object stays.
    const Streamed named = stream(object, "history");
    ASSERT_TRUE(named.rest.has_value());
    EXPECT_TRUE(named.items == whole->find("history")->items);
    EXPECT_EQ(named.rest->find("sessionId")->text, "s");
    // Without a name (or with another) nothing of an object is handed out.
    for (std::string_view name : {"", "messages"}) {
        SCOPED_TRACE(name);
        std::size_t handed_out = 0;
        const auto rest =
            try_parse_json_streaming_array(std::string(object), name, [&](Json&&) { ++handed_out; });
        ASSERT_TRUE(rest.has_value());
        EXPECT_EQ(handed_out, 0u);
        EXPECT_TRUE(*rest == *whole);
    }
    // A member named "" is not taken for the root when no name is given.
    const std::string empty_name = "{\"\": " + body + "}";
    std::size_t handed_out = 0;
    const auto rest =
        try_parse_json_streaming_array(std::string(empty_name), "", [&](Json&&) { ++handed_out; });
    ASSERT_TRUE(rest.has_value());
    EXPECT_EQ(handed_out, 0u);
    EXPECT_TRUE(*rest == *try_parse_json_in_one_pass(empty_name));
}

TEST(JsonRootStreaming, ABrokenArrayGivesNothing) {
    std::string text = random_array(3, LARGE);
    for (const std::string& broken :
         {text.substr(0, text.size() - 1), text + " x", text.substr(0, LARGE / 2)}) {
        std::size_t handed_out = 0;
        EXPECT_FALSE(try_parse_json_streaming_array(std::string(broken), "", [&](Json&&) {
                         ++handed_out;
                     }).has_value());
        EXPECT_FALSE(try_parse_json(broken).has_value());
    }
}

TEST(JsonRootStreaming, StreamingBoundsTheTreeByTheLargestItem) {
    // Dense messages beyond the budget for a whole tree are read streamed.
    std::string text = "[";
    std::size_t messages = 0;
    while (text.size() < (std::size_t{16} << 20)) {
        if (messages++ > 0) text += ',';
        text += "{\"type\": \"user\", \"n\": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0]}";
    }
    text += "]";
    EXPECT_FALSE(try_parse_json(text).has_value());
    std::size_t seen = 0;
    const auto rest = try_parse_json_streaming_array(std::string(text), "", [&](Json&&) { ++seen; });
    ASSERT_TRUE(rest.has_value());
    EXPECT_EQ(seen, messages);
}
