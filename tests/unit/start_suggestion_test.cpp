// The guided first run's listing and its query to try.

#include "cli/start_suggestion.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using wendlow::cli::DiscoveryRow;

TEST(StartSuggestion, SourcesWithoutFilesShareOneLine) {
    // Sources with files keep their input order, and those with a count of 0 are gathered behind
    // them, whether builtin or custom. With none missing the closing line is left out, and with
    // all missing it stands alone.
    EXPECT_EQ(wendlow::cli::discovery_lines({{"codex", "builtin", 3},
                                             {"cursor", "builtin", 0},
                                             {"claude", "builtin", 1},
                                             {"notes", "custom", 0}}),
              (std::vector<std::string>{"  codex: 3 path(s) [builtin]", "  claude: 1 path(s) [builtin]",
                                        "  not found here: cursor, notes"}));
    EXPECT_EQ(wendlow::cli::discovery_lines({{"codex", "builtin", 2}}),
              (std::vector<std::string>{"  codex: 2 path(s) [builtin]"}));
    EXPECT_EQ(wendlow::cli::discovery_lines({{"codex", "builtin", 0}, {"pi", "builtin", 0}}),
              (std::vector<std::string>{"  not found here: codex, pi"}));
}

TEST(StartSuggestion, AWordOfTheNewestPromptThatTheSearchFindsAsItIs) {
    struct Case {
        std::vector<std::string> texts;
        std::string word;
    };
    // A text that offers no word passes the turn to the next one. In the second case "widget_v2"
    // is longer but skipped, and "rename" beats "deploy", also six letters, by coming first.
    // "café" gives nothing rather than a cut-off "caf", and the 38-letter word is too long to be
    // offered, so "short" wins.
    const std::vector<Case> cases = {
        {{"Fix the flaky Scheduler test"}, "scheduler"},
        // Stop words, short words and identifiers glued to digits or '_' are passed over.
        {{"what would you do", "rename widget_v2 and x86 then deploy"}, "rename"},
        {{"sk1234abcd token_value", "migrate the database"}, "database"},
        {{"日本語のテキスト", "café"}, ""},
        {{"a b c"}, ""},
        {{}, ""},
        // The longest of the text, the first of equals.
        {{"alpha gamma delta"}, "alpha"},
        {{"extraordinarilylongwordthatgoesonandon short"}, "short"},
    };
    for (const Case& c : cases) {
        // front() on an empty vector is undefined, so the case without texts prints an empty label
        // instead.
        EXPECT_EQ(wendlow::cli::suggested_word(c.texts), c.word) << (c.texts.empty() ? "" : c.texts.front());
    }
}

}  // namespace
