#include "search/scoring.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

using namespace wendlow::search;
using namespace wendlow::unicode;
using Tokens = std::vector<std::string>;

namespace {

std::vector<std::string_view> words_of(const std::string& lowered) { return text_words(lowered); }

// A clock in UTC, so expectations do not depend on the machine's time zone.
std::optional<double> utc_to_epoch(const wendlow::dates::CivilTime& t) {
    const std::int64_t days =
        wendlow::dates::days_from_civil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day));
    return static_cast<double>(days * 86400 + t.hour * 3600 + t.minute * 60 + t.second);
}

RecencyClock utc_clock_at(const char* now) {
    RecencyClock clock{0.0, &utc_to_epoch};
    clock.now_seconds = *utc_to_epoch(*wendlow::dates::parse_civil_time(now));
    return clock;
}

}  // namespace

TEST(MatchTerms, SubstringsAnywhereInWordsAndTypoToleranceOnlyWhenAsked) {
    const Tokens tokens{"log", "run", "cat", "dog"};
    EXPECT_EQ(match_terms(tokens, "Catalog of reruns", FuzzyMatch::Off), (Tokens{"log", "run", "cat"}));
    // No word starts with d, so dog stays out even with typo tolerance.
    EXPECT_EQ(match_terms(tokens, "Catalog of reruns", FuzzyMatch::On), (Tokens{"log", "run", "cat"}));

    struct Case {
        Tokens tokens;
        std::string text;
        FuzzyMatch fuzzy;
        Tokens expected;
    };
    const std::vector<Case> cases = {
        {{"teh", "tabel"}, "the table", FuzzyMatch::On, {"teh", "tabel"}},
        {{"teh", "tabel"}, "the table", FuzzyMatch::Off, {}},
        {{"fix", "fix"}, "a fix", FuzzyMatch::Off, {"fix", "fix"}},
        {{"ab"}, "ba", FuzzyMatch::On, {}},  // two-letter tokens never match by typo
        {{"foo_bar"}, "call FOO_BAR()", FuzzyMatch::Off, {"foo_bar"}},
        {{"foo_bar"}, "foo bar", FuzzyMatch::Off, {}},
        // Full Unicode lower-casing: the Kelvin sign lowers to an ASCII k.
        {{"kelvin"}, "\u212Aelvin", FuzzyMatch::Off, {"kelvin"}},
        {{"cafe"}, "CAFÉ", FuzzyMatch::Off, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(match_terms(c.tokens, c.text, c.fuzzy), c.expected) << c.text;
    }
}

TEST(FuzzyContains, BoundDependsOnTokenLengthAndFirstLetterMustAgree) {
    struct Case {
        const char* token;
        std::string words;  // lower-case text whose words form the set
        bool expected;
    };
    const std::vector<Case> cases = {
        {"teh", "the", true},          // adjacent swap
        {"tabel", "table", true},      // swap, bound 2
        {"cat", "cart", true},         // one insertion
        {"cat", "act", false},         // first letters differ
        {"window", "widow", true},     // deletion, bound 2
        {"cat", "carts", false},       // length differs by 2 > bound 1
        {"abcde", "abcdefgh", false},  // length differs by 3 > bound 2
        {"abcde", "abxyz", false},     // three substitutions
        {"abcd", "abxy", false},       // bound 1 for four letters
        {"abcde", "abxye", true},      // two substitutions within bound 2
        {"ca", "cat", false},          // too short
        {"cat", "", false},            // empty set
    };
    for (const Case& c : cases) {
        const std::string lowered = c.words;
        EXPECT_EQ(fuzzy_contains(c.token, words_of(lowered)), c.expected) << c.token << " vs " << c.words;
    }
}

TEST(BoundedLevenshtein, OptimalStringAlignmentWithEarlyStop) {
    struct Case {
        std::string left, right;
        int bound;
        int expected;
    };
    const std::vector<Case> cases = {
        {"ab", "ba", 1, 1},
        {"abc", "xyz", 1, 2},  // stops after the second row
        {"kitten", "sitting", 5, 3},
        {"ca", "abc", 5, 3},  // optimal string alignment, not full Damerau (which gives 2)
        {"", "abc", 1, 3},    // no row to stop at: the first row's last cell
        {"abc", "", 1, 2},    // first cell of row two exceeds the bound
        {"same", "same", 0, 0},
        {"ä", "a", 1, 1},  // code points, not bytes
        {"日本語", "日本", 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bounded_levenshtein(c.left, c.right, c.bound), c.expected) << c.left << " / " << c.right;
    }
}

TEST(ParseCivilTime, ReadsTheFirstNineteenCharactersStrictly) {
    struct Case {
        const char* text;
        bool readable;
    };
    const std::vector<Case> cases = {
        {"2024-05-01T10:20:30", true},
        {"2024-05-01T10:20:30.123456Z", true},
        {"2024-05-01t10:20:30+05:00", true},
        {"2024-5-1T1:2:3", true},
        {"2024-05-01", false},           // no time
        {"2024-05-01 10:20:30", false},  // a space instead of T
        {"2024-13-01T10:20:30", false},
        {"2024-02-30T10:20:30", false},  // no such day
        {"2024-02-29T10:20:30", true},
        {"2023-02-29T10:20:30", false},
        {"2024-05-01T24:00:00", false},
        {"2024-05-01T23:60:00", false},
        {"2024-05-01T23:59:61", true},
        {"2024-05-01T23:59:62", false},
        {"0000-01-01T00:00:00", false},
        {"24-05-01T10:20:30", false},
        {"2024-05-01T1:2:3Z", false},  // the Z falls within the 19 characters
        {"yesterday", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wendlow::dates::parse_civil_time(c.text).has_value(), c.readable) << c.text;
}

TEST(RecencyBoost, FallsOnePointPerFortnightAndIgnoresSuffixes) {
    const RecencyClock clock = utc_clock_at("2024-06-01T00:00:00");
    struct Case {
        const char* timestamp;
        double expected;
    };
    const std::vector<Case> cases = {
        {"2024-06-01T00:00:00", 8.0},
        {"2030-01-01T00:00:00", 8.0},  // future: age 0
        {"2024-05-25T00:00:00", 7.5},  // 7 days
        {"2024-05-04T00:00:00", 6.0},  // 28 days
        {"2024-04-06T00:00:00", 4.0},  // 56 days
        {"2024-02-10T00:00:00", 0.0},  // 112 days
        {"2020-01-01T00:00:00", 0.0},
        {"2024-05-25T00:00:00Z", 7.5},
        {"2024-05-25T00:00:00+05:00", 7.5},
        {"2024-05-25T00:00:00.999", 7.5},
        {"2024-05-01", 0.0},
        {"not a date", 0.0},
        {"", 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(recency_boost(c.timestamp, clock), c.expected) << c.timestamp;
}

TEST(RecencyBoost, ReadsTimestampsAsLocalWallClockTime) {
    // The machine's own conversion: a wall-clock reading of now is fresh, one
    // of 28 days ago has lost two points, and suffixes change nothing.
    const std::time_t now = std::time(nullptr);
    const RecencyClock clock{static_cast<double>(now), &wendlow::dates::local_time_to_epoch};
    auto local_text = [](std::time_t t) {
        std::tm local{};
        localtime_r(&t, &local);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
        return std::string(text);
    };
    const std::string today = local_text(now);
    EXPECT_DOUBLE_EQ(recency_boost(today, clock), 8.0);
    const std::string earlier = local_text(now - 28 * 86400);
    EXPECT_NEAR(recency_boost(earlier, clock), 6.0, 1.0 / 14.0 / 24.0 + 1e-9);  // a DST hour at most
    EXPECT_EQ(recency_boost(earlier + "Z", clock), recency_boost(earlier + "+05:00", clock));
    EXPECT_EQ(recency_boost(earlier + ".5", clock), recency_boost(earlier, clock));
}

TEST(ProjectBoost, CountsTokensInTitleAndCwdUpToThree) {
    struct Case {
        Tokens tokens;
        const char* title;
        const char* cwd;
        double expected;
    };
    const std::vector<Case> cases = {
        {{"orbit", "api", "crash"}, "", "/home/dev/orbit-api", 8.0},
        {{"orbit"}, "", "", 0.0},
        {{"fix", "fix"}, "Fix login", "", 8.0},  // repeats count twice
        {{"a", "b", "c", "d"}, "abcd", "", 12.0},
        {{"login"}, "LOGIN page", "/x", 4.0},
        // The space between title and cwd is part of the haystack.
        {{"e_"}, "code", "_dir", 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(project_boost(c.tokens, c.title, c.cwd), c.expected) << c.title << " " << c.cwd;
    }
}

TEST(OrderedSpanBoost, GreedyWordStartsInQueryOrder) {
    struct Case {
        Tokens tokens;
        const char* text;
        double expected;
    };
    const std::vector<Case> cases = {
        {{"red", "car"}, "the red fast car", 18.0},
        {{"alpha", "beta"}, "alpha one two three four five six seven beta", 6.0},
        {{"alpha", "beta"}, "alpha one two three four beta", 12.0},
        {{"beta", "alpha"}, "alpha beta", 0.0},
        {{"alpha"}, "alpha", 0.0},
        {{"alpha", "beta"}, "", 0.0},
        // The first alpha is taken and never a tighter window further on.
        {{"alpha", "beta"}, "alpha w w w w w w w w w w w w w w w w w w w alpha beta", 0.0},
        {{"fix", "fix"}, "fix it", 0.0},  // a repeat needs a second word
        {{"fix", "fix"}, "fix fixes", 18.0},
        {{"log", "run"}, "catalog running", 0.0},  // only word starts count
        {{"red", "car"}, "RED Car", 18.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ordered_span_boost(c.tokens, c.text), c.expected) << c.text;
}

TEST(MakePlainSnippet, WindowAroundTheEarliestToken) {
    const std::string prefix(250, 'a');
    std::string text = prefix + "needle" + std::string(144, 'b');  // 400 characters
    const std::string snippet = make_plain_snippet(text, {"needle"});
    EXPECT_EQ(snippet, "..." + text.substr(160, 180) + "...");

    std::string early = std::string(30, 'a') + "needle" + std::string(364, 'b');
    EXPECT_EQ(make_plain_snippet(early, {"needle"}), early.substr(0, 120) + "...");

    EXPECT_EQ(make_plain_snippet("  \n\t ", {"x"}), "");
    EXPECT_EQ(make_plain_snippet("needle in a haystack", {"needle"}), "needle in a haystack");

    const std::string exact(180, 'z');
    EXPECT_EQ(make_plain_snippet(exact, {"q"}), exact);
    EXPECT_EQ(make_plain_snippet(exact + "tail", {"q"}), exact);  // cut without a marker

    // Whitespace runs collapse before positions are counted.
    EXPECT_EQ(make_plain_snippet("a\n\n\tb   needle", {"needle"}), "a b needle");
    // The earliest of several tokens decides; code points, not bytes, are counted.
    const std::string accents = std::string("é") + std::string(99, 'x') + " late early";
    EXPECT_EQ(make_plain_snippet(accents, {"early", "late"}), "..." + accents.substr(12));
}
