#pragma once
// The picker's screen as rows of painted text, computed without a terminal:
// where the list, the preview and the status line go at a given size, and
// what each row holds, cut to the width by terminal cells. Every transcript
// text drawn here arrives masked (titles, snippets, messages) and passes
// through terminal_safe, so neither a credential nor an escape sequence from
// a transcript reaches the screen.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/session_result.hpp"
#include "pick/session_preview.hpp"

namespace wendlow::pick {

enum class Paint { Plain, Dim, Bold, Match, Warn };

struct Segment {
    std::string text;
    Paint paint = Paint::Plain;

    bool operator==(const Segment&) const = default;
};

using Segments = std::vector<Segment>;

// Rows of the screen, top to bottom: the query line, the list, the preview
// (a heading row, then its body) and the status line. A screen too low for a
// useful preview gets none.
struct Layout {
    int list_top = 1;
    int list_rows = 0;
    int preview_top = 0;   // the heading row; 0 when there is no preview
    int preview_rows = 0;  // body rows below the heading
    int status_row = 0;
};
Layout screen_layout(int rows, int columns, bool preview_wanted);

// An age as the list shows it: "now", "5m", "3h", "12d", "2y"; "-" when unknown.
std::string short_age(std::optional<std::int64_t> seconds);

// A working directory with the home folder written "~".
std::string short_folder(const std::string& cwd, const std::string& home);

// Byte ranges of the words of `text` that begin with one of `terms`, compared
// without ASCII case, left to right and not overlapping.
std::vector<std::pair<std::size_t, std::size_t>> term_spans(std::string_view text,
                                                            const std::vector<std::string>& terms);

// `text` as segments: the ranges in `match`, the rest in `base`.
Segments painted_spans(std::string_view text, const std::vector<std::pair<std::size_t, std::size_t>>& spans,
                       Paint base, Paint match);

// The segments cut to `cells` cells, the last one ending in "…" when cut.
Segments fit_segments(const Segments& segments, std::size_t cells);

// Cells the segments take.
std::size_t segments_cells(const Segments& segments);

// One line of the list: source, age, title with its matched words, folder.
// `whole_title`, when not empty, stands for the result's title (cut to 80
// characters for `search`), so that a wide terminal shows more of it.
Segments list_row(const models::SessionResult& result, std::size_t columns, const std::string& home,
                  std::chrono::system_clock::time_point now, const std::string& whole_title = "");

// The query line and the column of the cursor on it.
struct QueryRow {
    Segments segments;
    std::size_t cursor_column = 0;
};
QueryRow query_row(const std::string& text, std::size_t cursor, std::size_t columns);

// The body of the preview: title, place, best snippets with their matches,
// then the session's opening and latest messages; at most `rows` rows.
std::vector<Segments> preview_body(const models::SessionResult& result, const SessionPreview* preview,
                                   std::size_t columns, std::size_t rows, const std::string& home);

// What the status line reports.
struct StatusInfo {
    std::size_t count = 0;
    std::optional<std::chrono::microseconds> took;  // of the search shown
    bool searching = false;
    std::string index_age;  // "5m ago", or "" when unknown
    bool stale = false;
    std::string source;  // the source filter, or ""
    bool here = false;
    bool refreshing = false;
    std::string notice;  // a message for the user, shown instead of the keys
};
Segments status_row(const StatusInfo& status, std::size_t columns);

}  // namespace wendlow::pick
