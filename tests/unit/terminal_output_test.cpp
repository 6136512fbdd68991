// Colour and progress for people at a terminal: when they are used, and that
// they only ever add escape codes to the plain text.

#include <gtest/gtest.h>

#include <sstream>

#include "../support/escape_codes.hpp"
#include "present/refresh_progress.hpp"
#include "present/search_render.hpp"
#include "present/terminal.hpp"
#include "unicode/unicode.hpp"

using namespace wendlow::present;
using namespace wendlow::refresh;

using wendlow::testing::without_escapes;

// The NO_COLOR and TERM values come in as arguments, so the outcome never depends on the
// environment the tests run in. A null pointer stands for an unset variable, which is a different
// case from an empty string.
TEST(TextStyle, ColourOnlyOnATerminalWithoutNoColorOrDumbTerm) {
    struct Case {
        bool terminal;
        const char* no_color;
        const char* term;
        TextStyle expected;
    };
    const Case cases[] = {
        {true, nullptr, "xterm-256color", TextStyle::Colour},
        {true, nullptr, nullptr, TextStyle::Colour},
        {true, "", "xterm", TextStyle::Colour},  // an empty NO_COLOR does not count
        {true, "1", "xterm", TextStyle::Plain},
        {true, "0", "xterm", TextStyle::Plain},  // any non-empty value counts
        {true, nullptr, "dumb", TextStyle::Plain},
        {false, nullptr, "xterm", TextStyle::Plain},
        {false, "", nullptr, TextStyle::Plain},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_style_for(c.terminal, c.no_color, c.term), c.expected)
            << c.terminal << " " << (c.no_color ? c.no_color : "(unset)") << " "
            << (c.term ? c.term : "(unset)");
    }
}

// The square brackets of a snippet stay in the output and the codes go just inside them, so the
// coloured text still reads the same once the codes are stripped.
TEST(SnippetHighlight, HighlightsBracketedMatchesOfTheTermsOnly) {
    const std::string M = std::string(SGR_MATCH), R = std::string(SGR_RESET);
    struct Case {
        std::string snippet;
        std::vector<std::string> terms;
        std::string expected;
    };
    // A bracketed run counts as a match only when it is a single word beginning with a term. "[two
    // words]" stays plain although it starts with "two", because of the space. In "[[login]]" only
    // the inner pair holds a word, so the outer brackets are left outside the colour. Empty and
    // unclosed brackets pass through untouched.
    const Case cases[] = {
        {"the [login] page", {"login"}, "the [" + M + "login" + R + "] page"},
        {"[Login] and [LOGIN]", {"login"}, "[" + M + "Login" + R + "] and [" + M + "LOGIN" + R + "]"},
        {"an [errors] list", {"err"}, "an [" + M + "errors" + R + "] list"},  // a prefix match
        {"a[0] = [login]", {"login"}, "a[0] = [" + M + "login" + R + "]"},    // the transcript's own brackets
        {"[WIP] x", {"login"}, "[WIP] x"},
        {"[two words] [x y]", {"two"}, "[two words] [x y]"},
        {"[[login]]", {"login"}, "[[" + M + "login" + R + "]]"},
        {"[caf\u00e9]", {"cafe"}, "[" + M + "caf\u00e9" + R + "]"},  // accents are folded by the index
        {"[] [login", {"login"}, "[] [login"},
        {"no matches", {"login"}, "no matches"},
        {"[login]", {}, "[login]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(highlighted_snippet(c.snippet, c.terms, TextStyle::Colour), c.expected) << c.snippet;
        // Plain must return the snippet byte for byte, whatever the terms are.
        EXPECT_EQ(highlighted_snippet(c.snippet, c.terms, TextStyle::Plain), c.snippet);
        // Catches a highlighter that drops or reorders text, even if its colouring looks right.
        EXPECT_EQ(without_escapes(highlighted_snippet(c.snippet, c.terms, TextStyle::Colour)), c.snippet);
    }
}

TEST(SnippetHighlight, AWordOfAnotherScriptIsAMatchOnlyWhenATermBeginsItsFoldedForm) {
    const std::string M = std::string(SGR_MATCH), R = std::string(SGR_RESET);
    // Builds the expected form of a coloured match: brackets outside, codes inside.
    const auto lit = [&](const std::string& word) { return "[" + M + word + R + "]"; };
    struct Case {
        std::string snippet;
        std::vector<std::string> terms;
        std::string expected;
    };
    // The terms are given already folded, and the snippet word is folded before the two are
    // compared: "Λάθος" ends in a final sigma, its term "λάθοσ" in an ordinary one. "Café" is
    // coloured although its only term is "lait", since a non-ASCII word that folds to ASCII needs
    // no matching term. A word that was ASCII to begin with, such as "[WIP]" in the test above,
    // does need one. With an empty term list nothing is coloured.
    const Case cases[] = {
        // Case, accents and the final sigma folded as the index folds them.
        {"[Ошибка] и [ОШИБКА]", {"ошибка"}, lit("Ошибка") + " и " + lit("ОШИБКА")},
        {"[Λάθος]", {"λάθοσ"}, lit("Λάθος")},
        {"[Straße]", {"straße"}, lit("Straße")},
        {"[ошибки]", {"ошибк"}, lit("ошибки")},  // a prefix match
        {"[错误连接]", {"错误"}, lit("错误连接")},
        {"[ง่าย]", {"ง", "าย"}, lit("ง่าย")},  // cut at its tone mark by the index
        // The transcript's own brackets around words no term begins.
        {"[中文] [错误]", {"错误"}, "[中文] " + lit("错误")},
        {"[ошибка]", {"error"}, "[ошибка]"},
        {"[ошибки]", {"ошибка"}, "[ошибки]"},
        {"[—] [x]", {"x"}, "[—] " + lit("x")},
        {"[ошибка]", {}, "[ошибка]"},
        // Folded to ASCII letters: an ASCII query word may have matched it.
        {"[Café] au [lait]", {"lait"}, lit("Café") + " au " + lit("lait")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(highlighted_snippet(c.snippet, c.terms, TextStyle::Colour), c.expected) << c.snippet;
        EXPECT_EQ(highlighted_snippet(c.snippet, c.terms, TextStyle::Plain), c.snippet);
    }
}

TEST(ResultText, ColourAddsOnlyEscapeCodesToThePlainText) {
    wendlow::models::SessionResult r;
    r.result_id = "codex:abc";
    r.source = "codex";
    r.session_id = "abc";
    r.cwd = "/w";
    r.title = "Login";
    r.last_timestamp = "2024-05-01T10:00:00Z";
    r.matched_terms = {"login"};
    // The second snippet carries a raw escape code of its own, directly before the match, so that
    // the last check on the plain text has something to find if cleaning is skipped.
    r.best_snippets = {
        {"m1", "2024-05-01T10:00:00Z", "user", "the [login] fails", "/t/a.jsonl", 3, "exact", 1.0},
        {"m2", "", "assistant", "a \x1b[31m[login]", "/t/a.jsonl", 4, "exact", 1.0}};
    r.actions = {{"resume_command", "codex resume abc"}, {"open_source", "/t/a.jsonl:3"}};

    const std::string plain = result_text(r, 1);
    const std::string colour = result_text(r, 1, TextStyle::Colour);
    // Leaving out the style argument means Plain.
    EXPECT_EQ(result_text(r, 1, TextStyle::Plain), plain);
    // Without this check, a renderer that ignored the style would pass the comparison below.
    EXPECT_NE(colour, plain);
    EXPECT_EQ(without_escapes(colour), plain);
    EXPECT_NE(colour.find(std::string(SGR_BOLD) + "[1] codex abc" + std::string(SGR_RESET)),
              std::string::npos);
    EXPECT_NE(colour.find(std::string(SGR_DIM) + "title:" + std::string(SGR_RESET)), std::string::npos);
    // An escape code inside a transcript is never passed through, coloured or not.
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);

    wendlow::store::SourceFreshness unknown;
    // Read once and shared by both calls of each pair, so that the coloured and plain footers
    // describe the same moment.
    const auto now = std::chrono::system_clock::now();
    EXPECT_EQ(without_escapes(freshness_footer(unknown, now, TextStyle::Colour)),
              freshness_footer(unknown, now));
    wendlow::store::SourceFreshness stale{true, "2000-01-01T00:00:00+00:00", {}};
    EXPECT_EQ(without_escapes(freshness_footer(stale, now, TextStyle::Colour)), freshness_footer(stale, now));
}

TEST(ProgressLine, ShowsPhaseSourceFilesBytesMessagesTimeAndFileName) {
    // The byte count separates decimal megabytes from binary ones: 35,249,999 / 1,000,000 rounds
    // to 35.2, while dividing by 1,048,576 would give 33.6. Of the path only the last component is
    // shown.
    ProgressCounts counts{.source = "claude",
                          .source_position = 2,
                          .source_total = 8,
                          .files_done = 120,
                          .files_total = 4031,
                          .bytes_read = 35'249'999,
                          .messages = 10412,
                          .current_path = "/h/.claude/projects/p/abc.jsonl"};
    using std::chrono::seconds;
    EXPECT_EQ(progress_line(counts, seconds(7), 200),
              "reading [2/8] claude: 120/4031 files, 35.2 MB, 10412 messages, 0:07, abc.jsonl");
    // 3 * 3600 + 62 seconds is 3 h, 1 min and 2 s; the hours appear only once there are some, and
    // the minutes are then padded to two digits.
    EXPECT_NE(progress_line(counts, seconds(3 * 3600 + 62), 200).find(" messages, 3:01:02, "),
              std::string::npos);
    // Narrower terminals lose whole fields, the least telling first; the
    // line never reaches the last column, so it never wraps.
    const std::vector<std::pair<std::size_t, std::string>> widths = {
        {79, "reading [2/8] claude: 120/4031 files, 35.2 MB, 10412 messages, 0:07, abc.jsonl"},
        {78, "reading [2/8] claude: 120/4031 files, 35.2 MB, 10412 messages, 0:07"},
        {60, "reading [2/8] claude: 120/4031 files, 10412 messages, 0:07"},
        {50, "reading [2/8] claude: 120/4031 files, 0:07"},
        {40, "reading [2/8] claude: 0:07"},
        {20, "reading: 0:07"},
        {8, "reading"},
        {7, ""},
    };
    // The full line is 78 characters long, so it needs 79 columns; at 78 the file name goes and 67
    // characters remain. At the narrow end "reading" has 7 characters, which fits 8 columns but
    // not 7, where the line becomes empty.
    for (const auto& [columns, line] : widths)
        EXPECT_EQ(progress_line(counts, seconds(7), columns), line) << columns;
    // Length is counted in code points, not bytes, and the range runs past both sides of the
    // 79-column limit.
    for (std::size_t columns = 1; columns < 90; ++columns)
        EXPECT_LT(wendlow::unicode::codepoint_length(progress_line(counts, seconds(7), columns)),
                  std::max<std::size_t>(columns, 1));

    // The phases after reading name themselves, with the messages and the clock.
    counts.phase = wendlow::refresh::RefreshPhase::Rebuilding;
    EXPECT_EQ(progress_line(counts, seconds(21), 80), "rebuilding the index: 10412 messages, 0:21");
    // With the message count this line would be 42 characters, so at 40 columns that field is
    // dropped and the clock stays.
    EXPECT_EQ(progress_line(counts, seconds(21), 40), "rebuilding the index: 0:21");
    counts.phase = wendlow::refresh::RefreshPhase::Merging;
    EXPECT_EQ(progress_line(counts, seconds(22), 80), "merging the index: 10412 messages, 0:22");
    counts.phase = wendlow::refresh::RefreshPhase::Committing;
    EXPECT_EQ(progress_line(counts, seconds(23), 80), "committing: 10412 messages, 0:23");
    counts.phase = wendlow::refresh::RefreshPhase::Resetting;
    EXPECT_EQ(progress_line(counts, seconds(1), 80), "resetting the index: 10412 messages, 0:01");
    counts.phase = wendlow::refresh::RefreshPhase::Pruning;
    EXPECT_EQ(progress_line(counts, seconds(1), 80),
              "pruning files that no longer exist: 10412 messages, 0:01");

    // A name is never split: a field that does not fit goes whole.
    counts.phase = wendlow::refresh::RefreshPhase::Reading;
    // Back in the reading phase, because the later phases show no file name. The new name has as
    // many characters as "abc.jsonl" but three more bytes, so the limit stays at 79 columns only
    // if characters are counted.
    counts.current_path = "/h/\u00e9\u00e9\u00e9.jsonl";
    const std::string full = progress_line(counts, seconds(7), 200);
    for (std::size_t columns = 60; columns < 90; ++columns) {
        const std::string line = progress_line(counts, seconds(7), columns);
        EXPECT_TRUE(wendlow::unicode::is_valid_utf8(line)) << columns;
        // Either the whole line is there or no part of the name is; a cut inside it would leave
        // some of the accented letters behind.
        EXPECT_TRUE(line == full || line.find("\u00e9") == std::string::npos) << line;
    }
}

TEST(TerminalProgress, SilentUnlessActive) {
    std::ostringstream out;
    {
        // The inner scope ends before the output is compared, so anything the destructor wrote
        // would show up too.
        TerminalProgress progress(out, 80, false);
        EXPECT_EQ(progress.observer(), nullptr);
    }
    EXPECT_EQ(out.str(), "");
}

TEST(TerminalProgress, DrawsInPlaceAndErasesBeforeAnythingElse) {
    std::ostringstream out;
    {
        TerminalProgress progress(out, 80, true);
        const RefreshObserver* observer = progress.observer();
        ASSERT_NE(observer, nullptr);
        observer->source_started("codex", 1, 2, 3);
        // The carriage return goes back to the start of the row, and the closing code clears what
        // a longer earlier line left to the right. The whole output is compared, so starting a
        // source draws exactly once.
        EXPECT_EQ(out.str(), "\rreading [1/2] codex: 0/3 files, 0.0 MB, 0 messages, 0:00\x1b[K");
        // Records of a file being read count at once; a new phase is drawn at once.
        observer->record_read();
        observer->phase_started(wendlow::refresh::RefreshPhase::Rebuilding);
        // The count is 1 although no file has finished. Only the end of the output is compared,
        // which leaves open whether the record itself caused a redraw.
        EXPECT_TRUE(out.str().ends_with("\rrebuilding the index: 1 messages, 0:00\x1b[K")) << out.str();
        observer->file_done("codex", "/x/a.jsonl",
                            IndexFileResult{.read = true, .count = 5, .error = std::nullopt});
        EXPECT_EQ(out.str().find('\n'), std::string::npos);  // redrawn in place, if at all
        progress.erase();
        EXPECT_TRUE(out.str().ends_with("\r\x1b[K"));
        const std::size_t size = out.str().size();
        // A second erase must write nothing, since by then the row may hold other output that it
        // would wipe out.
        progress.erase();
        EXPECT_EQ(out.str().size(), size);  // nothing left to erase
    }
    std::ostringstream unfinished;
    {
        TerminalProgress progress(unfinished, 80, true);
        // No call to erase() follows, so the clearing code at the end can only come from the
        // destructor.
        progress.observer()->source_started("pi", 1, 1, 0);
    }
    EXPECT_TRUE(unfinished.str().ends_with("\r\x1b[K"));  // erased when it goes out of scope
}
