// Terminal detection for colour and the progress line.

#include "present/terminal.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace wendlow::present {

namespace {

// A null `term`, which is what getenv gives for an unset TERM, does not count as dumb.
bool dumb_terminal(const char* term) { return term != nullptr && std::strcmp(term, "dumb") == 0; }

}  // namespace

TextStyle text_style_for(bool is_terminal, const char* no_color, const char* term) {
    if (!is_terminal) return TextStyle::Plain;
    // NO_COLOR set to an empty value does not count as set.
    if (no_color != nullptr && no_color[0] != '\0') return TextStyle::Plain;
    if (dumb_terminal(term)) return TextStyle::Plain;
    return TextStyle::Colour;
}

namespace {

// Set once by the command line before any output.
ColourChoice chosen_colour = ColourChoice::Auto;

}  // namespace

void set_colour_choice(ColourChoice choice) { chosen_colour = choice; }

ColourChoice colour_choice() { return chosen_colour; }

TextStyle stdout_text_style() {
    // An explicit choice wins over NO_COLOR and TERM, as in grep and ls.
    if (chosen_colour == ColourChoice::Always) return TextStyle::Colour;
    if (chosen_colour == ColourChoice::Never) return TextStyle::Plain;
    return text_style_for(isatty(STDOUT_FILENO) == 1, std::getenv("NO_COLOR"), std::getenv("TERM"));
}

// Judged apart from standard output, so the progress line can be redrawn while results go to a
// pipe; NO_COLOR plays no part.
bool stderr_can_redraw() { return isatty(STDERR_FILENO) == 1 && !dumb_terminal(std::getenv("TERM")); }

std::size_t stderr_columns() {
    winsize size{};
    // The call can succeed and still report zero columns; that falls back to 80 too, so the width
    // is never zero.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

std::string painted(std::string_view text, std::string_view sgr, TextStyle style) {
    // Empty text gets no codes even in colour, which avoids a bare pair of escape sequences.
    if (style == TextStyle::Plain || text.empty()) return std::string(text);
    std::string out;
    out.reserve(sgr.size() + text.size() + SGR_RESET.size());
    out.append(sgr).append(text).append(SGR_RESET);
    return out;
}

}  // namespace wendlow::present
