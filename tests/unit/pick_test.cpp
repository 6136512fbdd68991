// The picker's pure parts: line editing, cells of wide characters, cutting and
// wrapping by cells, key decoding, and the rows the screen is drawn from.

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pick/keys.hpp"
#include "pick/query_line.hpp"
#include "pick/screen_rows.hpp"
#include "pick/text_cells.hpp"
#include "present/redaction.hpp"

namespace {

using namespace wendlow::pick;

// A program starts in the "C" locale, which says nothing of wide characters, so the tests that
// measure them ask for a UTF-8 character type before their body runs.
class PickText : public ::testing::Test {
protected:
    void SetUp() override { ensure_utf8_ctype(); }
};

TEST_F(PickText, WideCharactersAndEmojiTakeTwoCellsCombiningMarksNone) {
    // Cells are neither bytes nor code points: "日本語" is nine bytes and three code points but six
    // cells, and the accented e further down is two code points in one cell.
    EXPECT_EQ(text_cells("abc"), 3u);
    EXPECT_EQ(text_cells("日本語"), 6u);
    EXPECT_EQ(text_cells("🎉"), 2u);
    EXPECT_EQ(text_cells("e\u0301"), 1u);  // e and a combining acute
    EXPECT_EQ(text_cells("\u2026"), 1u);
}

TEST_F(PickText, FittingCutsByCellsWithoutSplittingAWideCharacter) {
    struct Case {
        std::string text;
        std::size_t cells;
        std::string fitted;
    };
    // The ellipsis takes one of the cells. "日本語" in 5 leaves 4, enough for two characters; in 4 it
    // leaves 3, which holds one, so the result is 3 cells wide, less than allowed. With 0 cells
    // there is no room even for the ellipsis.
    const std::vector<Case> cases = {
        {"hello", 5, "hello"}, {"hello", 4, "hel…"}, {"日本語", 6, "日本語"}, {"日本語", 5, "日本…"},
        {"日本語", 4, "日…"},  // 日 + half of 本 would be 4 cells: 本 goes whole
        {"a日本", 4, "a日…"},  {"🎉🎉", 3, "🎉…"},      {"abc", 0, ""},          {"abc", 1, "…"},
    };
    for (const Case& c : cases) {
        const std::string fitted = fit_cells(c.text, c.cells);
        EXPECT_EQ(fitted, c.fitted) << c.text << " in " << c.cells;
        EXPECT_LE(text_cells(fitted), c.cells) << c.text;
    }
    // Here the tail survives, the telling part of a path: one cell for the ellipsis and seven for
    // "project" make 8.
    EXPECT_EQ(fit_cells_from_end("/home/a/project", 8), "…project");
    EXPECT_EQ(fit_cells_from_end("/tmp/日本", 5), "…日本");
    // Padding counts cells too: two wide characters fill 4 of 6, so two spaces follow. Text that
    // is too wide is cut as in fit_cells, and "日本…" already fills its 5 cells.
    EXPECT_EQ(pad_cells("日本", 6), "日本  ");
    EXPECT_EQ(pad_cells("日本語", 5), "日本…");
}

TEST_F(PickText, WrappingBreaksAtSpacesAndInsideLongWords) {
    const std::string text = "the quick brown fox jumps";
    Wrapped wrapped = wrap_cells(text, 10, 5);
    std::vector<std::string> lines;
    // A line is a pair of byte offsets into the text, begin and end, not a copy. The space at
    // which a line breaks belongs to neither neighbour.
    for (const auto& [b, e] : wrapped.lines) lines.push_back(text.substr(b, e - b));
    EXPECT_EQ(lines, (std::vector<std::string>{"the quick", "brown fox", "jumps"}));
    EXPECT_FALSE(wrapped.cut);

    const std::string long_word = "abcdefghijkl";
    // Two lines of 5 cells hold 10 of the 12 letters, so the rest is dropped and cut reports it.
    wrapped = wrap_cells(long_word, 5, 2);
    ASSERT_EQ(wrapped.lines.size(), 2u);
    // The first line begins at offset 0, so its end offset can serve as the length here.
    EXPECT_EQ(long_word.substr(wrapped.lines[0].first, wrapped.lines[0].second), "abcde");
    EXPECT_TRUE(wrapped.cut);

    const std::string wide = "日本語のタイトル";
    wrapped = wrap_cells(wide, 5, 10);
    for (const auto& [b, e] : wrapped.lines) EXPECT_LE(text_cells(wide.substr(b, e - b)), 5u);
    // Five cells hold two characters of two cells with one cell left over, so eight characters
    // need four lines, well under the limit of ten.
    EXPECT_EQ(wrapped.lines.size(), 4u);  // two wide characters a line
}

TEST(PickQueryLine, EditingKeysWorkOnCodePoints) {
    // The new line starts with its cursor at the end, as the count of moves below relies on.
    QueryLine line = query_line_with("fix the 日本 bug");
    move_left(line);
    move_left(line);
    move_left(line);
    move_left(line);
    move_left(line);  // four moves pass " bug", the fifth stands before 本
    // One call removes the whole of 日, three bytes in UTF-8; removing a single byte would leave
    // broken text.
    delete_before(line);
    EXPECT_EQ(line.text, "fix the 本 bug");
    insert_text(line, "語");
    EXPECT_EQ(line.text, "fix the 語本 bug");
    move_to_end(line);
    kill_word_before(line);
    EXPECT_EQ(line.text, "fix the 語本 ");
    // The space left by the first kill is skipped before the word is removed, so a repeated kill
    // goes on to the next word instead of stopping at the space.
    kill_word_before(line);
    EXPECT_EQ(line.text, "fix the ");
    move_to_start(line);
    delete_under(line);
    EXPECT_EQ(line.text, "ix the ");
    move_right(line);
    move_right(line);
    kill_to_start(line);
    EXPECT_EQ(line.text, " the ");
    // The cursor is a byte offset into the text. Whatever stood before it is gone, so it must
    // return to 0, or it would point into the wrong place.
    EXPECT_EQ(line.cursor, 0u);
    delete_before(line);  // nothing before the cursor
    EXPECT_EQ(line.text, " the ");
    move_to_end(line);
    move_right(line);  // nothing after it
    EXPECT_EQ(line.cursor, line.text.size());
}

TEST(PickKeys, ControlCharactersAndKeyCodesMapToActions) {
    struct Case {
        KeyPress key;
        Action action;
    };
    // A terminal sends Ctrl with a letter as the low five bits of that letter: 'A' is 0x41, and
    // 0x41 & 0x1F is 0x01, the same code as in the bare 0x01 row.
    auto ctrl = [](char c) { return KeyPress{static_cast<std::uint32_t>(c & 0x1F), false, false}; };
    // The first flag marks a curses key code and the second marks Alt. The first is needed because
    // key codes are plain integers that are also valid code points, so the number alone does not
    // tell an arrow from a typed letter.
    const std::vector<Case> cases = {
        {{'a', false, false}, Action::Insert},
        {{0x65E5, false, false}, Action::Insert},  // 日
        {ctrl('A'), Action::LineStart},
        {ctrl('E'), Action::LineEnd},
        {ctrl('U'), Action::KillToStart},
        {ctrl('W'), Action::KillWord},
        {ctrl('P'), Action::Up},
        {ctrl('N'), Action::Down},
        {ctrl('Y'), Action::PrintCommand},
        {ctrl('S'), Action::CycleSource},
        {ctrl('R'), Action::CycleSourceBack},
        {ctrl('D'), Action::ToggleHere},
        {ctrl('C'), Action::Quit},
        {ctrl('Z'), Action::Suspend},
        {{0x1B, false, false}, Action::Quit},
        {{'\r', false, false}, Action::Resume},
        {{'\r', false, true}, Action::PrintCommand},  // Alt-Enter
        {{'x', false, true}, Action::None},
        {{'\t', false, false}, Action::TogglePreview},
        {{0x7F, false, false}, Action::DeleteBefore},
        {{KEY_BACKSPACE, true, false}, Action::DeleteBefore},
        {{KEY_LEFT, true, false}, Action::CursorLeft},
        {{KEY_RIGHT, true, false}, Action::CursorRight},
        {{KEY_UP, true, false}, Action::Up},
        {{KEY_DOWN, true, false}, Action::Down},
        {{KEY_PPAGE, true, false}, Action::PageUp},
        {{KEY_NPAGE, true, false}, Action::PageDown},
        {{KEY_HOME, true, false}, Action::First},
        {{KEY_END, true, false}, Action::Last},
        {{KEY_RESIZE, true, false}, Action::Resize},
        {{0x01, false, false}, Action::LineStart},
        {{0x1F, false, false}, Action::None},
        {{0x85, false, false}, Action::None},  // a C1 control is never typed into the query
    };
    for (const Case& c : cases) EXPECT_EQ(action_for(c.key), c.action) << c.key.code;
}

TEST(PickLayout, SmallScreensDropThePreviewAndKeepTheStatusLine) {
    const Layout small = screen_layout(10, 40, true);
    // A preview_top of 0 means no preview, although one was asked for. Of the ten rows, 8 go to
    // the list and the last, row 9 counted from 0, to the status.
    EXPECT_EQ(small.preview_top, 0);
    EXPECT_EQ(small.list_rows, 8);
    EXPECT_EQ(small.status_row, 9);
    const Layout tall = screen_layout(30, 100, true);
    EXPECT_GT(tall.preview_top, 1);
    // These two sums show that the parts meet without gap or overlap. The row at preview_top
    // itself is not counted in preview_rows, hence the 1.
    EXPECT_EQ(tall.list_top + tall.list_rows, tall.preview_top);
    EXPECT_EQ(tall.preview_top + 1 + tall.preview_rows, tall.status_row);
    const Layout huge = screen_layout(100, 300, false);
    // The same two rows are set aside as on the small screen: 100 - 2 = 98.
    EXPECT_EQ(huge.list_rows, 98);
}

TEST_F(PickText, ListRowsKeepColumnsAlignedWhateverTheScript) {
    wendlow::models::SessionResult ascii;
    ascii.source = "codex";
    ascii.title = "Plain title";
    ascii.cwd = "/home/u/work/plain";
    ascii.last_timestamp = "2025-01-01T00:00:00Z";
    // Starting from a copy keeps the timestamp equal, so a difference in alignment can only come
    // from the source, the title, the folder or the matched term.
    wendlow::models::SessionResult wide = ascii;
    wide.source = "claude";
    wide.title = "日本語のタイトル 🎉 and a long tail of words that will not fit";
    wide.cwd = "/home/u/work/日本";
    wide.matched_terms = {"tail"};
    // One moment serves all the rows, so that the age shown cannot change between two calls.
    const auto now = std::chrono::system_clock::now();
    for (const std::size_t columns : {40u, 80u, 300u}) {
        const Segments a = list_row(ascii, columns, "/home/u", now);
        const Segments b = list_row(wide, columns, "/home/u", now);
        EXPECT_LE(segments_cells(a), columns);
        EXPECT_LE(segments_cells(b), columns);
        // The folder is the last segment and starts at the same cell.
        EXPECT_EQ(segments_cells(a) - text_cells(a.back().text),
                  segments_cells(b) - text_cells(b.back().text))
            << columns;
    }
    const Segments row = list_row(wide, 300, "/home/u", now);
    // At 300 columns the folder fits whole, and the home folder passed in is shortened to "~".
    EXPECT_EQ(row.back().text, "~/work/日本");
    bool highlighted = false;
    // The matched word must be a segment by itself, since paint applies to a whole segment.
    for (const Segment& s : row) highlighted |= s.paint == Paint::Match && s.text == "tail";
    EXPECT_TRUE(highlighted);
}

TEST(PickRows, TermSpansFindWordsThatBeginWithATerm) {
    const auto spans = term_spans("Refactor the Parser; parsers parse", {"pars", "the"});
    // Spans are byte offsets, begin and end, in order of position and not of the terms. They cover
    // the term, not the word: "Parser" starts at 13 and only its first four letters are marked,
    // whatever their case.
    const std::vector<std::pair<std::size_t, std::size_t>> expected = {{9, 12}, {13, 17}, {21, 25}, {29, 33}};
    EXPECT_EQ(spans, expected);
    EXPECT_TRUE(term_spans("unparsed", {"pars"}).empty());  // not at a word start
}

TEST(PickRows, AgesAreShort) {
    // No age at all is shown as a dash. The others are seconds, rounded down to the largest unit
    // that fits: 59 is under a minute, and 800 days hold two full years.
    EXPECT_EQ(short_age(std::nullopt), "-");
    EXPECT_EQ(short_age(59), "now");
    EXPECT_EQ(short_age(60), "1m");
    EXPECT_EQ(short_age(3600), "1h");
    EXPECT_EQ(short_age(3 * 86400), "3d");
    EXPECT_EQ(short_age(800 * 86400), "2y");
}

TEST_F(PickText, ControlCharactersFromTranscriptsNeverReachTheScreen) {
    wendlow::models::SessionResult result;
    result.source = "codex";
    // A terminal would take the first sequence as a new window title and the one in the folder as
    // a colour change, so the escape byte must not survive in a segment.
    result.title = "evil \x1b]0;title\x07 here";
    result.cwd = "/tmp/\x1b[31mred";
    const Segments row = list_row(result, 100, "", std::chrono::system_clock::now());
    for (const Segment& s : row) EXPECT_EQ(s.text.find('\x1b'), std::string::npos) << s.text;
    // The query is held to the same rule. Its cursor, 6, stands after the last byte: a, escape, [,
    // 2, J and b.
    const QueryRow query = query_row("a\x1b[2Jb", 6, 40);
    for (const Segment& s : query.segments) EXPECT_EQ(s.text.find('\x1b'), std::string::npos);
}

TEST_F(PickText, LongQueriesScrollSoTheCursorStaysOnScreen) {
    const std::string text(100, 'x');
    const QueryRow row = query_row(text, text.size(), 40);
    EXPECT_LE(segments_cells(row.segments), 40u);
    // Columns count from 0, so the last one on screen is 39; the row may fill 40 cells, but the
    // cursor must stay below 40.
    EXPECT_LT(row.cursor_column, 40u);
}

}  // namespace

namespace {

// Home and End of TERM=xterm-256color inside tmux arrive as "\e[1~" and
// "\e[4~", which the terminal library does not decode: "1~" and "4~" were
// typed into the query. Known sequences give their key, the others none.
TEST(PickKeys, UndecodedEscapeSequencesGiveTheirKeyOrNone) {
    using wendlow::pick::Action;
    using wendlow::pick::action_for;
    using wendlow::pick::key_of_sequence;
    using wendlow::pick::sequence_complete;
    struct Case {
        const char* sequence;
        Action action;
    };
    // The sequences are given without their leading escape character.
    const std::vector<Case> cases = {
        {"[1~", Action::First},
        {"[7~", Action::First},
        {"[H", Action::First},
        {"OH", Action::First},
        {"[4~", Action::Last},
        {"[8~", Action::Last},
        {"[F", Action::Last},
        {"OF", Action::Last},
        {"[5~", Action::PageUp},
        {"[6~", Action::PageDown},
        {"[A", Action::Up},
        {"OB", Action::Down},
        {"[3~", Action::DeleteUnder},
        // Unknown ones are dropped whole: F-keys, modified arrows, focus reports.
        {"[15~", Action::None},
        {"[1;5C", Action::None},
        {"[I", Action::None},
        {"OP", Action::None},
    };
    for (const Case& c : cases) {
        // Unknown sequences must count as complete as well: the reader has to know where they end
        // in order to drop them without leaving a tail that looks typed.
        EXPECT_TRUE(sequence_complete(c.sequence)) << c.sequence;
        EXPECT_EQ(action_for(key_of_sequence(c.sequence)), c.action) << c.sequence;
    }
    // Parameters alone do not end a sequence: "[1;5" still waits for its final letter, and "O" for
    // the one character after it.
    for (const char* partial : {"[", "[1", "[1;", "[1;5", "O"})
        EXPECT_FALSE(sequence_complete(partial)) << partial;
}

}  // namespace

namespace {

// Titles were cut at 80 characters (search's cut) even on a 300-column
// terminal; the list takes the whole title and cuts it to its own width.
TEST(PickRows, AWideTerminalShowsTheWholeTitle) {
    using namespace wendlow::pick;
    wendlow::models::SessionResult result;
    result.source = "codex";
    result.cwd = "/w";
    // The text is 114 characters long, so a cut at 80 loses " end", and finding those letters
    // tells the whole title from the cut one.
    const std::string whole = std::string(110, 'a') + " end";
    result.title = wendlow::present::sanitize_title(whole);  // as search gives it: 80 characters
    const auto now = std::chrono::system_clock::now();
    // Segments are joined before searching because a title may be spread over several of them.
    const auto text_of = [](const Segments& row) {
        std::string text;
        for (const Segment& s : row) text += s.text;
        return text;
    };
    EXPECT_EQ(text_of(list_row(result, 300, "", now)).find(" end"), std::string::npos);
    // The last argument takes the place of the cut title held in the result.
    EXPECT_NE(text_of(list_row(result, 300, "", now, whole)).find(whole), std::string::npos);
    // A narrow list still cuts it to its columns.
    EXPECT_LE(segments_cells(list_row(result, 60, "", now, whole)), 60u);
}

}  // namespace
