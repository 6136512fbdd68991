// Cell widths come from the C library's wcwidth, the same table the terminal
// library uses to place its cursor: were the two to disagree, a line with a
// wide character would push the rest of the screen out of place.

#include "pick/text_cells.hpp"

#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <cwchar>

#include "unicode/unicode.hpp"

namespace wendlow::pick {

namespace {

constexpr std::string_view ELLIPSIS = "\u2026";

bool ctype_is_utf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace

// wcwidth answers by the LC_CTYPE in force, so this has to run before any width is measured. Each
// further locale is tried only while the codeset is not yet UTF-8.
void ensure_utf8_ctype() {
    std::setlocale(LC_CTYPE, "");
    if (ctype_is_utf8()) return;
    if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && ctype_is_utf8()) return;
    std::setlocale(LC_CTYPE, "en_US.UTF-8");
}

int code_point_cells(char32_t code_point) {
    const int width = ::wcwidth(static_cast<wchar_t>(code_point));
    // wcwidth gives -1 for a character it cannot print; passed on, that would become a huge number
    // in the callers' casts to size_t.
    return width < 0 ? 1 : width;
}

std::size_t text_cells(std::string_view utf8) {
    std::size_t cells = 0;
    std::size_t pos = 0;
    while (pos < utf8.size())
        cells += static_cast<std::size_t>(code_point_cells(unicode::next_code_point(utf8, pos)));
    return cells;
}

std::string_view cut_cells(std::string_view utf8, std::size_t cells) {
    std::size_t used = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        // Decoding advances a copy, so pos stays in front of a character that does not fit. With 2
        // cells, "a日b" gives "a", since 日 would make 3. Combining marks after a full line still
        // come along, as they add 0.
        std::size_t next = pos;
        const auto width = static_cast<std::size_t>(code_point_cells(unicode::next_code_point(utf8, next)));
        if (used + width > cells) break;
        used += width;
        pos = next;
    }
    return utf8.substr(0, pos);
}

std::string fit_cells(std::string_view utf8, std::size_t cells) {
    if (text_cells(utf8) <= cells) return std::string(utf8);
    if (cells == 0) return "";
    // The result can fall a cell short: "日本語" in 4 cells leaves 3 for the prefix, only 日 fits, and
    // "日…" takes 3.
    return std::string(cut_cells(utf8, cells - 1)) + std::string(ELLIPSIS);  // the ellipsis takes one cell
}

std::string fit_cells_from_end(std::string_view utf8, std::size_t cells) {
    if (text_cells(utf8) <= cells) return std::string(utf8);
    if (cells == 0) return "";
    // Decoded first because the walk goes backwards. For "abcdef" in 4 cells it stops after "def",
    // giving "…def".
    const std::u32string points = unicode::to_u32(utf8);
    std::size_t used = 0;
    std::size_t first = points.size();
    while (first > 0) {
        const auto width = static_cast<std::size_t>(code_point_cells(points[first - 1]));
        if (used + width > cells - 1) break;
        used += width;
        --first;
    }
    return std::string(ELLIPSIS) + unicode::to_utf8(std::u32string_view(points).substr(first));
}

std::string pad_cells(std::string_view utf8, std::size_t cells) {
    std::string out = fit_cells(utf8, cells);
    // Measured again because a cut before a wide character may leave a cell to fill.
    const std::size_t width = text_cells(out);
    if (width < cells) out.append(cells - width, ' ');
    return out;
}

// Fills each line greedily, then backs up to the last space if a word would be split. "hello big
// world" in 8 cells first reaches "hello bi", backs up to byte 5, and yields [0,5), [6,9) and
// [10,15). With 0 cells there are no lines and cut stays false.
Wrapped wrap_cells(std::string_view utf8, std::size_t cells, std::size_t max_lines) {
    Wrapped wrapped;
    std::size_t pos = 0;
    auto skip_spaces = [&] {
        while (pos < utf8.size() && utf8[pos] == ' ') ++pos;
    };
    skip_spaces();
    while (pos < utf8.size() && cells > 0) {
        // Spaces have been skipped by now, so trailing spaces alone do not count as cut text.
        if (wrapped.lines.size() == max_lines) {
            wrapped.cut = true;
            break;
        }
        std::size_t used = 0;
        std::size_t end = pos;
        std::size_t last_space = std::string_view::npos;
        while (end < utf8.size()) {
            std::size_t next = end;
            const auto width =
                static_cast<std::size_t>(code_point_cells(unicode::next_code_point(utf8, next)));
            if (used + width > cells) break;
            if (utf8[end] == ' ') last_space = end;
            used += width;
            end = next;
        }
        // Taking the character anyway moves end past pos; otherwise the loop would never advance.
        if (end == pos) {  // a character wider than the line: it stands alone
            unicode::next_code_point(utf8, end);
        } else if (end < utf8.size() && utf8[end] != ' ' && last_space != std::string_view::npos &&
                   last_space > pos) {
            end = last_space;
        }
        // A run of spaces at the edge is left out: "ab   cd" in 4 cells stops at byte 4, but the
        // line is [0,2).
        std::size_t line_end = end;
        while (line_end > pos && utf8[line_end - 1] == ' ') --line_end;
        wrapped.lines.emplace_back(pos, line_end);
        pos = end;
        skip_spaces();
    }
    return wrapped;
}

}  // namespace wendlow::pick
