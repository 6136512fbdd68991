#pragma once
// Text measured in terminal cells: East Asian wide characters and emoji take
// two cells, combining marks none. The picker lays out every line by these
// widths so that columns stay aligned whatever script a title is in.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wendlow::pick {

// Makes the process's character type UTF-8 (the user's locale when it is
// UTF-8, else C.UTF-8), which the cell widths and the terminal library need.
// Transcript text is UTF-8 whatever the locale says.
void ensure_utf8_ctype();

// Cells of one code point: 0, 1 or 2. Characters the C library does not know
// (and control characters, which are never drawn as such) count as one.
int code_point_cells(char32_t code_point);

// Cells of UTF-8 text.
std::size_t text_cells(std::string_view utf8);

// The longest prefix of `utf8` that fits in `cells`, without any mark.
std::string_view cut_cells(std::string_view utf8, std::size_t cells);

// The longest prefix of `utf8` that fits in `cells`; when the text had to be
// cut, its last cell is "…". Never splits a code point or a wide character.
std::string fit_cells(std::string_view utf8, std::size_t cells);

// The longest suffix of `utf8` that fits in `cells`, "…" first when cut.
std::string fit_cells_from_end(std::string_view utf8, std::size_t cells);

// The text padded with spaces to exactly `cells` (cut with fit_cells first).
std::string pad_cells(std::string_view utf8, std::size_t cells);

// The text wrapped into lines of at most `cells` cells, breaking at spaces
// where it can and inside a word longer than a line: byte ranges [begin, end)
// of at most `max_lines` lines. `cut` is set when text remains after them.
struct Wrapped {
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    bool cut = false;
};
Wrapped wrap_cells(std::string_view utf8, std::size_t cells, std::size_t max_lines);

}  // namespace wendlow::pick
