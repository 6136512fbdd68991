#pragma once
// What the process may do to its terminal: colour on standard output, a
// redrawn progress line on standard error. Anything that is not a terminal
// (a pipe, a file, an agent reading the output) gets plain text, so what
// programs read never carries escape codes.

#include <cstddef>
#include <string>
#include <string_view>

namespace wendlow::present {

enum class TextStyle { Plain, Colour };

// Colour only on a terminal, never when NO_COLOR is set to a non-empty value
// (`no_color` null or empty means unset), nor when TERM is "dumb".
TextStyle text_style_for(bool is_terminal, const char* no_color, const char* term);

// What --color asked for; Auto leaves it to the terminal and the environment.
enum class ColourChoice { Auto, Always, Never };
void set_colour_choice(ColourChoice choice);
ColourChoice colour_choice();

// text_style_for standard output and the current environment, unless
// --color said always or never.
TextStyle stdout_text_style();

// True when standard error is a terminal that can redraw a line in place
// (not TERM=dumb).
bool stderr_can_redraw();

// The width of the terminal on standard error, or 80 when it cannot be read.
std::size_t stderr_columns();

// SGR sequences of the colour output.
inline constexpr std::string_view SGR_RESET = "\x1b[0m";
inline constexpr std::string_view SGR_BOLD = "\x1b[1m";
inline constexpr std::string_view SGR_DIM = "\x1b[2m";
inline constexpr std::string_view SGR_MATCH = "\x1b[1;31m";
inline constexpr std::string_view SGR_WARN = "\x1b[33m";

// `text` wrapped in `sgr` and a reset with TextStyle::Colour; `text` itself
// otherwise.
std::string painted(std::string_view text, std::string_view sgr, TextStyle style);

}  // namespace wendlow::present
