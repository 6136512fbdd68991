// A typo query end to end on a fixture home: the snippet of a message the typo
// stage found shows the word it found, marked as the full-text stages mark
// theirs, and matched_terms names that word; the full-text stages keep their
// own snippets and terms.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.hpp"
#include "json/json.hpp"
#include "refresh_fixtures.hpp"

namespace {

using namespace wendlow::testing;

std::string filler() {
    std::string text;
    for (int i = 0; i < 5; ++i) text += "lorem ipsum dolor amet consectetur adipiscing elit ";
    return text;
}

class FuzzyWords : public ::testing::Test {
protected:
    void SetUp() override {
        write_claude_session(box, "-work-c/c1.jsonl", "c1",
                             {filler() + "then the scheduler migration failed badly", "an unrelated note"});
        const RunResult refreshed = wendlow({"refresh", "--home", box.home()});
        ASSERT_EQ(refreshed.status, 0) << refreshed.err;
    }

    RunResult wendlow(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--db", box.path("db/index.sqlite")});
        return box.run(args);
    }

    Sandbox box;
};

struct TypoCase {
    std::string query;
    std::string stage;
    std::vector<std::string> matched_terms;
    std::vector<std::string> marked;  // what the snippet must hold
};

TEST_F(FuzzyWords, SnippetHoldsTheWordFoundAndMatchedTermsNameIt) {
    const std::vector<TypoCase> cases = {
        {"schedulr", "fuzzy", {"scheduler"}, {"[scheduler]"}},
        {"migratoin", "fuzzy", {"migration"}, {"[migration]"}},
        {"schedulr faild", "fuzzy", {"failed", "scheduler"}, {"[scheduler] migration [failed]"}},
        {"sch\u00e9dulr", "fuzzy", {"scheduler"}, {"[scheduler]"}},  // the folded typo stage
        {"schedulr nothingalike", "fuzzy", {"scheduler"}, {"[scheduler]"}},
        // The full-text stages as they were: FTS5's marks, the tokens as typed.
        {"scheduler", "exact", {"scheduler"}, {"[scheduler]"}},
        {"schedul", "prefix", {"schedul"}, {"[scheduler]"}},
    };
    for (const TypoCase& c : cases) {
        const RunResult r = wendlow({"search", "--home", box.home(), "--json", c.query});
        ASSERT_EQ(r.status, 0) << c.query << ": " << r.err;
        const std::vector<std::string> out = lines(r.out);
        ASSERT_EQ(out.size(), 1u) << c.query << ": " << r.out;
        const auto result = wendlow::json::parse_json(out[0]);
        std::vector<std::string> terms;
        for (const auto& term : result.find("matched_terms")->items) terms.push_back(term.text);
        EXPECT_EQ(terms, c.matched_terms) << c.query;
        const auto& snippets = result.find("best_snippets")->items;
        ASSERT_EQ(snippets.size(), 1u) << c.query;
        EXPECT_EQ(snippets[0].find("match_type")->text, c.stage) << c.query;
        const std::string snippet = snippets[0].find("snippet")->text;
        for (const std::string& marked : c.marked)
            EXPECT_NE(snippet.find(marked), std::string::npos) << c.query << ": " << snippet;
    }
}

TEST_F(FuzzyWords, TextOutputNamesTheWordFoundInTheSnippetLine) {
    const RunResult r = wendlow({"search", "--home", box.home(), "schedulr"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> out = lines(r.out);
    bool shown = false;
    for (const std::string& line : out) {
        if (line.starts_with("    user ") && line.find("[scheduler]") != std::string::npos) shown = true;
        EXPECT_EQ(line.find("schedulr"), std::string::npos) << line;
    }
    EXPECT_TRUE(shown) << r.out;

    // On a terminal the word found is painted inside its brackets, as a
    // full-text match is.
    const RunResult coloured = wendlow({"--color=always", "search", "--home", box.home(), "schedulr"});
    ASSERT_EQ(coloured.status, 0) << coloured.err;
    EXPECT_NE(coloured.out.find("[\x1b["), std::string::npos) << coloured.out;
    EXPECT_NE(coloured.out.find("scheduler\x1b[0m]"), std::string::npos) << coloured.out;
}

TEST_F(FuzzyWords, MarkingAWordInsideACredentialLeavesItMasked) {
    write_claude_session(box, "-work-c/c2.jsonl", "c2", {"use sk-proj-zyxwvutsrqponmlkjihg here"});
    ASSERT_EQ(wendlow({"refresh", "--home", box.home()}).status, 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"search", "--home", box.home(), "projct"},
          std::vector<std::string>{"search", "--home", box.home(), "--json", "projct"}}) {
        const RunResult r = wendlow(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("c2"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("zyxwvutsrqponmlkjihg"), std::string::npos) << r.out;
    }
}

}  // namespace
