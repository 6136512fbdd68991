#define NCURSES_WIDECHAR 1
#include "pick/screen.hpp"

#include <curses.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "pick/text_cells.hpp"

namespace wendlow::pick {

namespace {

// Long enough for an arrow key's bytes to arrive together, short enough that
// a lone Escape quits at once.
constexpr int ESCAPE_DELAY_MS = 25;

constexpr short MATCH_PAIR = 1;
constexpr short WARN_PAIR = 2;

bool addresses_cursor() {
    // tigetstr gives null for a capability the terminal lacks and -1 for a name that is not a
    // string capability. It reads the entry that newterm loaded, so it has to be called after
    // newterm.
    char* cup = tigetstr(const_cast<char*>("cup"));
    return cup != nullptr && cup != reinterpret_cast<char*>(-1);
}

// A terminal without an alternate screen (TERM=vt100) keeps what was drawn
// after the picker ends: it is cleared first, so no status line is left over.
void clear_without_alternate_screen() {
    char* smcup = tigetstr(const_cast<char*>("smcup"));
    if (smcup != nullptr && smcup != reinterpret_cast<char*>(-1) && *smcup != '\0') return;
    werase(stdscr);
    wmove(stdscr, 0, 0);
    wrefresh(stdscr);
}

}  // namespace

Screen::Screen(std::FILE* in, std::FILE* out, Colour colour) {
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0)
        throw NoTerminal("TERM=" + std::string(term ? term : "") + " cannot");
    screen_ = newterm(nullptr, out, in);
    if (screen_ == nullptr) throw NoTerminal("TERM=" + std::string(term) + " is not a known terminal type");
    if (!addresses_cursor()) {
        endwin();
        delscreen(screen_);
        throw NoTerminal("TERM=" + std::string(term) + " cannot");
    }
    set_escdelay(ESCAPE_DELAY_MS);
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    if (colour == Colour::Yes && has_colors()) {
        start_color();
        use_default_colors();
        init_pair(MATCH_PAIR, COLOR_RED, -1);
        init_pair(WARN_PAIR, COLOR_YELLOW, -1);
        colour_ = true;
    }
}

Screen::~Screen() {
    clear_without_alternate_screen();
    endwin();
    delscreen(screen_);
}

int Screen::rows() const { return LINES; }
int Screen::columns() const { return COLS; }

void Screen::leave() {
    clear_without_alternate_screen();
    endwin();
}

void Screen::come_back() {
    // ncurses compares against what it last drew, but others may have written on the terminal
    // since. The full repaint replaces that output, where a plain refresh could leave it standing.
    reset_prog_mode();
    repaint_all();
    refresh();
}

void Screen::fit_to_terminal() {
    struct winsize size {};
    if (::ioctl(fileno(stdin), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        resizeterm(size.ws_row, size.ws_col);
    }
    repaint_all();
}

// Only sets a flag: the next refresh clears the terminal and draws it whole.
void Screen::repaint_all() { clearok(curscr, TRUE); }

void Screen::draw(int row, const Segments& segments, bool selected) {
    if (row < 0 || row >= LINES) return;
    // The bottom-right cell is left alone: writing it scrolls some terminals.
    const auto width = static_cast<std::size_t>(row == LINES - 1 ? COLS - 1 : COLS);
    // Cut before writing, because ncurses would carry text that is too long over to the next row.
    const Segments fitted = fit_segments(segments, width);
    wmove(stdscr, row, 0);
    const attr_t base = selected ? A_REVERSE : A_NORMAL;
    for (const Segment& segment : fitted) {
        attr_t attributes = base;
        switch (segment.paint) {
            case Paint::Plain:
                break;
            case Paint::Dim:
                attributes |= A_DIM;
                break;
            case Paint::Bold:
                attributes |= A_BOLD;
                break;
            case Paint::Match:
                // Without colour the underline tells a match from text that is merely bold.
                attributes |= colour_ ? (COLOR_PAIR(MATCH_PAIR) | A_BOLD) : (A_BOLD | A_UNDERLINE);
                break;
            case Paint::Warn:
                attributes |= colour_ ? COLOR_PAIR(WARN_PAIR) : A_BOLD;
                break;
        }
        wattrset(stdscr, static_cast<int>(attributes));
        waddnstr(stdscr, segment.text.c_str(), static_cast<int>(segment.text.size()));
    }
    wattrset(stdscr, static_cast<int>(base));
    // Clearing to the end of the line does not use the current attributes, so the highlight is
    // extended with reversed spaces: 30 used cells of 80 get 50 more.
    const std::size_t used = segments_cells(fitted);
    if (selected && used < width) {
        const std::string fill(width - used, ' ');
        waddnstr(stdscr, fill.c_str(), static_cast<int>(fill.size()));
    } else {
        wclrtoeol(stdscr);
    }
    wattrset(stdscr, A_NORMAL);
}

void Screen::place_cursor(int row, int column) { wmove(stdscr, row, column); }

void Screen::show() { wrefresh(stdscr); }

std::optional<KeyPress> Screen::read_key() {
    wint_t key = 0;
    int kind = wget_wch(stdscr, &key);
    if (kind == ERR) return std::nullopt;
    KeyPress press{static_cast<std::uint32_t>(key), kind == KEY_CODE_YES, false};
    if (!press.function_key && press.code == 0x1B) {
        // Escape then a key at once: the key with Alt (a terminal sends
        // Alt-Enter so). Escape alone: itself.
        wint_t next = 0;
        kind = wget_wch(stdscr, &next);
        if (kind == ERR) return press;
        press = {static_cast<std::uint32_t>(next), kind == KEY_CODE_YES, true};
        // A control sequence the terminal library did not know (Home and End
        // of TERM=xterm-256color inside tmux send "[1~" and "[4~"): read it
        // whole and take its key, or none, so that "1~" never lands in the query.
        if (kind != KEY_CODE_YES && (next == '[' || next == 'O')) {
            std::string sequence(1, static_cast<char>(next));
            while (!sequence_complete(sequence) && sequence.size() < 16) {
                wint_t more = 0;
                if (wget_wch(stdscr, &more) == ERR || more > 0x7F) break;
                sequence += static_cast<char>(more);
            }
            // Alt-[ and Alt-O alone stay what they were.
            if (sequence.size() > 1) return key_of_sequence(sequence);
        }
    }
    return press;
}

}  // namespace wendlow::pick
