#pragma once
// Text as a terminal would show it. Tool output in transcripts carries the
// control sequences a program wrote to its terminal (colours, cursor moves,
// line erases, window titles, hyperlinks); stored as they are, they show up
// in snippets and glue the words next to them into one token. Cleaning drops
// them before any other text rule looks at a string.

#include <string>
#include <string_view>

namespace wendlow::extract {

// True when `text` holds anything cleaning would change: an escape sequence
// or a control character that is not whitespace (C0 except TAB..CR and
// FS..US, DEL, C1 except NEL). Checks sixteen bytes at a time.
bool has_terminal_controls(std::string_view text);

// `text` without its control sequences and control characters:
// - SGR sequences (colours: CSI ... m) and OSC strings (titles, hyperlinks,
//   ended by BEL or ST) leave nothing, since they do not move the cursor and
//   may sit inside a word;
// - every other sequence (CSI cursor moves and erases, ESC followed by
//   intermediate and final bytes, DCS/SOS/PM/APC strings) and every other
//   control character becomes one space: what stood on either side of it
//   was not shown side by side.
// A string sequence without its terminator ends at its introducer, so a stray
// ESC ] never swallows the text after it. Invalid UTF-8 passes unchanged.
std::string without_terminal_controls(std::string_view text);

// `text` itself when it has no terminal controls, else its cleaned form
// written into `scratch`.
std::string_view terminal_clean(std::string_view text, std::string& scratch);

}  // namespace wendlow::extract
