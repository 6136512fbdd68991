// The count of a needle in a text, which the substring matches of scripts
// written without spaces rank by, against std::string_view::find.

#include "search/substring_count.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

using wendlow::search::count_substrings;
using wendlow::search::find_substring;

namespace {

std::size_t reference_count(std::string_view text, std::string_view needle) {
    if (needle.empty()) return 0;
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

}  // namespace

TEST(SubstringCount, Cases) {
    const struct {
        std::string text;
        std::string needle;
        std::size_t count;
    } cases[] = {
        {"错误", "错误", 1},
        {"连接错误", "错误", 1},
        {"哈哈哈", "哈哈", 1},
        {"哈哈哈哈", "哈哈", 2},
        {"", "错误", 0},
        {"错", "错误", 0},
        {"错误", "", 0},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa错误", "错误", 1},
        {"错误aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa错误", "错误", 2},
        {"x错y误错误", "错误", 1},
        {"ababab", "b", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(count_substrings(c.text, c.needle), c.count) << c.text << " / " << c.needle;
}

// Texts of a few lead and trail bytes, so that first and last bytes match
// often without the needle, at every length across sixteen-byte blocks.
TEST(SubstringCount, EqualsFindOnRandomText) {
    std::mt19937 rng(9);
    const char* pieces[] = {"a", "b", "哈", "错", "误", "\xe9", "\x94", "ab"};
    for (int round = 0; round < 40000; ++round) {
        std::string text;
        std::string needle;
        const int text_pieces = static_cast<int>(rng() % 70);
        const int needle_pieces = 1 + static_cast<int>(rng() % 5);
        for (int i = 0; i < text_pieces; ++i) text += pieces[rng() % 8];
        for (int i = 0; i < needle_pieces; ++i) needle += pieces[rng() % 8];
        // A text that holds the needle somewhere, often.
        if (rng() % 2 && !text.empty()) text.insert(rng() % text.size(), needle);
        ASSERT_EQ(count_substrings(text, needle), reference_count(text, needle)) << text << " / " << needle;
        const std::size_t from = text.empty() ? 0 : rng() % (text.size() + 2);
        ASSERT_EQ(find_substring(text, needle, from), std::string_view(text).find(needle, from))
            << text << " / " << needle << " / " << from;
    }
}
