// What a typo match shows: the words it found, the snippet around them with
// those words marked, and the session's matched terms naming them.

#include "search/found_words.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/scoring.hpp"
#include "search/session_search.hpp"

using namespace wendlow::search;

namespace {

// Here matching is the whole searched string, with title and folder ahead of the message, while
// text is the message alone. Both are needed because a word of the message is preferred to one of
// the title.
struct FoundCase {
    const char* name;
    std::vector<std::string> matched;
    std::string matching;
    std::string text;
    TextRules rules;
    std::vector<std::string> words;
};

// The result runs parallel to the matched tokens: one lower-case word for each, repeats included,
// and the token itself when nothing is near. An exact hit wins even inside a word, so "log" in
// "Catalog" stays "log". For "tabel", "tablet" in the title loses to "table" in the message.
TEST(FoundWords, TypoGivesTheWordOfTheMessageAndAnExactTokenStaysItself) {
    const std::vector<FoundCase> cases = {
        {"typo",
         {"schedulr"},
         "t /w the Scheduler failed",
         "the Scheduler failed",
         TextRules::Ascii,
         {"scheduler"}},
        {"swap", {"teh"}, "t /w see teh docs", "see teh docs", TextRules::Ascii, {"teh"}},
        {"swap typo", {"teh"}, "t /w see the docs", "see the docs", TextRules::Ascii, {"the"}},
        {"inside a word", {"log"}, "t /w the Catalog", "the Catalog", TextRules::Ascii, {"log"}},
        {"text before title", {"tabel"}, "tablet /w a table", "a table", TextRules::Ascii, {"table"}},
        {"only in the title", {"tabel"}, "table /w nothing", "nothing", TextRules::Ascii, {"table"}},
        {"repeats kept", {"tabel", "tabel"}, "t /w a table", "a table", TextRules::Ascii, {"table", "table"}},
        {"two tokens",
         {"migratoin", "faild"},
         "t /w migration failed",
         "migration failed",
         TextRules::Ascii,
         {"migration", "failed"}},
        {"folded", {"cafs"}, "t /w un Cafés", "un Cafés", TextRules::Unicode, {"cafes"}},
        {"nothing found", {"zzzz"}, "t /w a b", "a b", TextRules::Ascii, {"zzzz"}},
    };
    for (const FoundCase& c : cases) {
        EXPECT_EQ(found_words(c.matched, c.matching, c.text, c.rules), c.words) << c.name;
    }
}

struct SnippetCase {
    const char* name;
    std::string text;
    std::vector<std::string> words;
    TextRules rules;
    std::string snippet;
};

// A word is marked when it begins with a found word, and the brackets then take in all of it, so
// "run" marks "runs" but not "rerun". In the far case "scheduler" starts at offset 305; going back
// 90 characters reaches 215, which leaves 85 of the 300 filler characters and " the " in front of
// it.
TEST(MarkedSnippet, CutsAroundTheWordsFoundAndBracketsThem) {
    const std::string filler(300, 'x');
    const std::vector<SnippetCase> cases = {
        {"short", "the Scheduler failed", {"scheduler"}, TextRules::Ascii, "the [Scheduler] failed"},
        {"every occurrence",
         "table, tables; Table",
         {"table"},
         TextRules::Ascii,
         "[table], [tables]; [Table]"},
        {"word start only", "a rerun runs", {"run"}, TextRules::Ascii, "a rerun [runs]"},
        {"brackets of the text stay", "a[0] the table", {"table"}, TextRules::Ascii, "a[0] the [table]"},
        {"far in the text",
         filler + " the scheduler",
         {"scheduler"},
         TextRules::Ascii,
         "..." + filler.substr(0, 85) + " the [scheduler]"},
        {"folded", "un Cafés noirs", {"cafes"}, TextRules::Unicode, "un [Cafés] noirs"},
        {"no word found", "plain words", {"zzzz"}, TextRules::Ascii, "plain words"},
        {"empty", "  ", {"table"}, TextRules::Ascii, ""},
    };
    for (const SnippetCase& c : cases) {
        EXPECT_EQ(make_marked_snippet(c.text, c.words, 90, c.rules), c.snippet) << c.name;
    }
}

TEST(MarkedSnippet, TheWindowIsThePlainSnippetsOne) {
    const std::string text = std::string(200, 'a') + " the scheduler " + std::string(200, 'b');
    std::string unmarked = make_marked_snippet(text, {"scheduler"}, 90, TextRules::Ascii);
    // Removing every bracket undoes the marking only because the text has none of its own.
    std::erase(unmarked, '[');
    std::erase(unmarked, ']');
    EXPECT_EQ(unmarked, make_plain_snippet(text, {"scheduler"}));
}

// Builds a typo candidate when found words are given and an exact one when the list is empty. All
// get the same score, so sessions can differ in rank only through their rows and matched tokens.
MessageCandidate candidate(std::string thread, std::string id, std::vector<std::string> matched,
                           std::vector<std::string> words) {
    MessageCandidate c;
    c.row.source = "codex";
    c.row.thread_id = std::move(thread);
    c.row.message_id = std::move(id);
    // Must come before the words are moved into the candidate below; a moved-from list could look
    // empty and turn a typo into an exact match.
    c.stage = words.empty() ? STAGE_EXACT : STAGE_FUZZY;
    c.score = 40.0;
    c.matched_terms = std::move(matched);
    c.found_words = std::move(words);
    return c;
}

// Session s2 ranks first because it matched both tokens, though s1 has two rows. After naming, the
// single token "teh" of s1 becomes two terms, "tech" and "the", one from each row, in alphabetical
// order. A score worked out again from these terms could differ, hence the comparison with the
// copy taken before.
TEST(NameFoundWords, TyposBecomeTheWordsFoundWhileRankingStaysOnTheTokens) {
    const std::vector<MessageCandidate> typo = {
        candidate("s1", "m1", {"teh"}, {"the"}),
        candidate("s1", "m2", {"teh"}, {"tech"}),
        candidate("s2", "m3", {"teh", "tabel"}, {"the", "table"}),
    };
    std::vector<wendlow::models::SessionResult> sessions = sorted_sessions(typo, {"teh", "tabel"});
    const std::vector<wendlow::models::SessionResult> by_tokens = sessions;
    name_found_words(sessions, typo);
    // Stops the test here on a wrong count, because the lines below index into the list.
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].thread_id, "s2");
    EXPECT_EQ(sessions[0].matched_terms, (std::vector<std::string>{"table", "the"}));
    EXPECT_EQ(sessions[1].matched_terms, (std::vector<std::string>{"tech", "the"}));
    for (std::size_t i = 0; i < sessions.size(); ++i) EXPECT_EQ(sessions[i].score, by_tokens[i].score);
}

// Candidates without found words give nothing to rename, so terms, scores and order must equal the
// copy taken before the call.
TEST(NameFoundWords, LeavesSessionsOfTheFullTextStagesAsTheyWere) {
    const std::vector<MessageCandidate> exact = {
        candidate("s1", "m1", {"the"}, {}),
        candidate("s2", "m2", {"the", "table"}, {}),
    };
    std::vector<wendlow::models::SessionResult> sessions = sorted_sessions(exact, {"the", "table"});
    const std::vector<wendlow::models::SessionResult> before = sessions;
    name_found_words(sessions, exact);
    ASSERT_EQ(sessions.size(), before.size());
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        EXPECT_EQ(sessions[i].matched_terms, before[i].matched_terms);
        EXPECT_EQ(sessions[i].score, before[i].score);
        EXPECT_EQ(sessions[i].thread_id, before[i].thread_id);
    }
}

}  // namespace
