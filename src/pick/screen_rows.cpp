/*
 * Builds the picker's rows as painted segments measured in terminal cells; drawing them is left to
 * the caller. Session text is cleaned by terminal_safe before any match is located in it, because
 * spans are byte offsets into the very string that gets painted. From there painted_spans splits
 * the text at its matches and fit_segments cuts the result to a width in cells. Bytes locate,
 * cells measure, and the two must not be mixed. The functions share no state, so each row depends
 * on its arguments alone.
 */
#include "pick/screen_rows.hpp"

#include <algorithm>
#include <cctype>

#include "pick/text_cells.hpp"
#include "present/redaction.hpp"
#include "present/search_render.hpp"
#include "present/snippet_marks.hpp"

namespace wendlow::pick {

namespace {

constexpr std::size_t SOURCE_CELLS = 8;
constexpr std::size_t AGE_CELLS = 4;
constexpr std::string_view PROMPT = "> ";
// Lines of one snippet and of one message in the preview.
constexpr std::size_t SNIPPET_LINES = 3;
constexpr std::size_t MESSAGE_LINES = 3;

// Every byte of a multi-byte UTF-8 character counts as part of a word, so a term is not found
// starting right after an accented letter. The unsigned parameter keeps isalnum within its defined
// range.
bool word_byte(unsigned char c) { return std::isalnum(c) != 0 || c == '_' || c >= 0x80; }

// Compares byte for byte, so a match has exactly the length of the prefix and the caller can use
// that length as the span's. An empty prefix is refused, since it would match everywhere.
bool starts_with_ignoring_case(std::string_view text, std::size_t at, std::string_view prefix) {
    if (prefix.empty() || at + prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[at + i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

void append(Segments& out, const Segments& more) { out.insert(out.end(), more.begin(), more.end()); }

// A snippet without the index's match brackets, and where its matches are.
std::pair<std::string, std::vector<std::pair<std::size_t, std::size_t>>> unmarked_snippet(
    std::string_view snippet, const std::vector<std::string>& terms) {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::size_t pos = 0;
    // Relies on the marks coming in ascending order without overlap, or the unsigned lengths below
    // would wrap. For "a [bc] d" with a mark opening at 2 and closing at 5, the text becomes "a bc
    // d" and the span 2 to 4: offsets are taken in the output, after the brackets are dropped.
    for (const present::SnippetMark& mark : present::snippet_marks(snippet, terms)) {
        text.append(snippet.substr(pos, mark.open - pos));
        const std::size_t begin = text.size();
        text.append(snippet.substr(mark.open + 1, mark.close - mark.open - 1));
        spans.emplace_back(begin, text.size());
        pos = mark.close + 1;
    }
    text.append(snippet.substr(pos));
    return {std::move(text), std::move(spans)};
}

// `text` wrapped to `columns`, each line painted with the spans it holds.
std::vector<Segments> wrapped_rows(const std::string& text,
                                   const std::vector<std::pair<std::size_t, std::size_t>>& spans,
                                   std::size_t columns, std::size_t max_lines, const std::string& indent,
                                   Paint base) {
    std::vector<Segments> rows;
    // Stays at least 1 when the indent alone fills the columns, which also keeps the unsigned
    // subtraction from wrapping.
    const std::size_t width = columns > indent.size() ? columns - indent.size() : 1;
    const Wrapped wrapped = wrap_cells(text, width, max_lines);
    for (std::size_t i = 0; i < wrapped.lines.size(); ++i) {
        auto [begin, end] = wrapped.lines[i];
        const bool last_cut = wrapped.cut && i + 1 == wrapped.lines.size();
        // When the line limit dropped some text, the last line is stretched to the end of the
        // whole text. It is then too wide, and fit_segments shortens it with the "…" that tells
        // the reader more follows.
        if (last_cut) end = text.size();
        std::vector<std::pair<std::size_t, std::size_t>> local;
        for (const auto& [b, e] : spans) {
            if (e <= begin || b >= end) continue;
            local.emplace_back(std::max(b, begin) - begin, std::min(e, end) - begin);
        }
        Segments row{{indent, Paint::Plain}};
        append(row, fit_segments(painted_spans(std::string_view(text).substr(begin, end - begin), local, base,
                                               Paint::Match),
                                 width));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

// Row 0 is the query line and the list starts at row 1. With 24 rows and a preview wanted, the
// status row is 23 and 22 rows lie between: the list takes 8, the preview heading stands at row 9
// and its body has 13 rows, 10 to 22.
Layout screen_layout(int rows, int columns, bool preview_wanted) {
    (void)columns;
    Layout layout;
    // A one-row terminal gets status row 1, which is off the screen; Screen::draw ignores such a
    // row.
    layout.status_row = std::max(rows - 1, 1);
    const int middle = std::max(rows - 2, 1);  // between the query line and the status line
    // A preview needs its heading and a few rows of body to be worth the
    // list rows it takes.
    if (preview_wanted && middle >= 12) {
        layout.list_rows = std::max(4, middle * 2 / 5);
        layout.preview_top = 1 + layout.list_rows;
        // The extra one taken off is the preview's heading row.
        layout.preview_rows = middle - layout.list_rows - 1;
    } else {
        layout.list_rows = middle;
    }
    return layout;
}

// Units are truncated, not rounded: 3599 seconds give "59m" and 7199 give "1h". A negative age,
// from a timestamp ahead of the clock, falls into "now", and an unknown one gives "-". Days run up
// to "364d", which still fits AGE_CELLS.
std::string short_age(std::optional<std::int64_t> seconds) {
    if (!seconds) return "-";
    const std::int64_t s = *seconds;
    if (s < 60) return "now";
    if (s < 3600) return std::to_string(s / 60) + "m";
    if (s < 86400) return std::to_string(s / 3600) + "h";
    if (s < 365 * 86400) return std::to_string(s / 86400) + "d";
    return std::to_string(s / (365 * 86400)) + "y";
}

std::string short_folder(const std::string& cwd, const std::string& home) {
    // The home must end at a folder boundary: with /home/u, the path /home/u/src becomes ~/src but
    // /home/us stays whole. An empty home has to be excluded, or every absolute path would gain a
    // "~".
    if (!home.empty() && home != "/" && cwd.starts_with(home) &&
        (cwd.size() == home.size() || cwd[home.size()] == '/'))
        return "~" + cwd.substr(home.size());
    return cwd;
}

// Finds terms as prefixes of words, ignoring case. In "Reindex index" the term "index" gives only
// the span 8 to 13, as the first occurrence is inside a word. The spans come out ascending and
// disjoint, which painted_spans needs.
std::vector<std::pair<std::size_t, std::size_t>> term_spans(std::string_view text,
                                                            const std::vector<std::string>& terms) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const bool word_start = word_byte(static_cast<unsigned char>(text[pos])) &&
                                (pos == 0 || !word_byte(static_cast<unsigned char>(text[pos - 1])));
        std::size_t longest = 0;
        if (word_start) {
            // The longest term wins whatever the order of the list, so "index" is painted whole
            // even when "ind" is a term too.
            for (const std::string& term : terms) {
                if (term.size() > longest && starts_with_ignoring_case(text, pos, term))
                    longest = term.size();
            }
        }
        if (longest > 0) {
            spans.emplace_back(pos, pos + longest);
            pos += longest;
        } else {
            ++pos;
        }
    }
    return spans;
}

// Spans must be ascending, disjoint and inside the text. The segments put together give back the
// whole text, so painting never changes what is measured or cut later.
Segments painted_spans(std::string_view text, const std::vector<std::pair<std::size_t, std::size_t>>& spans,
                       Paint base, Paint match) {
    Segments out;
    std::size_t pos = 0;
    for (const auto& [begin, end] : spans) {
        if (begin > pos) out.push_back({std::string(text.substr(pos, begin - pos)), base});
        out.push_back({std::string(text.substr(begin, end - begin)), match});
        pos = end;
    }
    if (pos < text.size()) out.push_back({std::string(text.substr(pos)), base});
    return out;
}

std::size_t segments_cells(const Segments& segments) {
    std::size_t cells = 0;
    for (const Segment& s : segments) cells += text_cells(s.text);
    return cells;
}

Segments fit_segments(const Segments& segments, std::size_t cells) {
    if (segments_cells(segments) <= cells) return segments;
    Segments out;
    if (cells == 0) return out;
    // Fitting "abc" and "defg" into 5 cells leaves a budget of 4: "abc" takes 3 and the second
    // segment becomes "d…".
    std::size_t budget = cells - 1;  // one cell for the "…"
    for (const Segment& segment : segments) {
        const std::size_t width = text_cells(segment.text);
        if (width <= budget) {
            out.push_back(segment);
            budget -= width;
            continue;
        }
        // Reached exactly once when cells is above zero: the total is wider than the budget, so
        // some segment must overflow. The "…" takes that segment's paint.
        out.push_back({std::string(cut_cells(segment.text, budget)) + "\u2026", segment.paint});
        break;
    }
    return out;
}

Segments list_row(const models::SessionResult& result, std::size_t columns, const std::string& home,
                  std::chrono::system_clock::time_point now, const std::string& whole_title) {
    // A non-empty whole_title replaces the result's own title; matched terms are searched for in
    // whichever is shown.
    const std::string& shown = whole_title.empty() ? result.title : whole_title;
    const std::string title = present::terminal_safe(shown.empty() ? "-" : shown);
    const std::string folder = present::terminal_safe(short_folder(result.cwd, home));
    std::optional<std::int64_t> age;
    if (!result.last_timestamp.empty()) age = present::stamp_age_seconds(result.last_timestamp, now);

    Segments row{{"  ", Paint::Plain},
                 {pad_cells(present::terminal_safe(result.source), SOURCE_CELLS), Paint::Dim},
                 {" ", Paint::Plain}};
    // Fitting to AGE_CELLS first keeps the unsigned padding count on the next line from wrapping.
    // The padding goes in front, so ages line up on the right.
    const std::string age_text = fit_cells(short_age(age), AGE_CELLS);
    row.push_back({std::string(AGE_CELLS - text_cells(age_text), ' ') + age_text, Paint::Dim});
    row.push_back({" ", Paint::Plain});
    const std::size_t fixed = segments_cells(row);
    if (columns <= fixed) return fit_segments(row, columns);
    const std::size_t rest = columns - fixed;
    // The folder column has the same place on every row, so that titles and
    // folders line up down the list whatever their scripts and lengths.
    const std::size_t folder_cells = rest >= 24 ? rest / 3 : 0;
    // Two cells are kept as a gap before the folder. With 80 columns and 16 used by the fixed
    // part, 64 remain: 21 for the folder and 41 for the title. Under 24 remaining cells the title
    // takes them all.
    const std::size_t title_cells = rest - (folder_cells > 0 ? folder_cells + 2 : 0);
    Segments title_segments =
        fit_segments(painted_spans(title, term_spans(title, result.matched_terms), Paint::Bold, Paint::Match),
                     title_cells);
    const std::size_t used = segments_cells(title_segments);
    append(row, title_segments);
    if (folder_cells > 0 && !folder.empty()) {
        // Fills what a short title left unused, plus the gap. The title was fitted to title_cells
        // above, so the subtraction cannot wrap.
        row.push_back({std::string(title_cells - used + 2, ' '), Paint::Plain});
        row.push_back({fit_cells_from_end(folder, folder_cells), Paint::Dim});
    }
    return row;
}

QueryRow query_row(const std::string& text, std::size_t cursor, std::size_t columns) {
    // The text is split at the cursor before cleaning, so the cursor column is measured on what is
    // really shown, even where cleaning changes the length. The cursor must stand on a code point
    // boundary.
    const std::string safe_before = present::terminal_safe(std::string_view(text).substr(0, cursor));
    const std::string safe_after = present::terminal_safe(std::string_view(text).substr(cursor));
    // One cell is held back for the cursor itself. At 20 columns the text before it gets 17 cells,
    // which puts the cursor at column 19 at the furthest, the last one.
    const std::size_t room = columns > PROMPT.size() + 1 ? columns - PROMPT.size() - 1 : 1;
    // Long queries scroll: the cursor stays on screen, the start gives way.
    std::string before = safe_before;
    if (text_cells(before) > room) before = fit_cells_from_end(before, room);
    QueryRow row;
    row.segments = {{std::string(PROMPT), Paint::Bold}, {before, Paint::Plain}};
    row.cursor_column = PROMPT.size() + text_cells(before);
    const std::size_t left = columns > row.cursor_column ? columns - row.cursor_column : 0;
    row.segments.push_back({fit_cells(safe_after, left), Paint::Plain});
    return row;
}

// A null preview only leaves out the message count and the messages; the title, place and snippets
// come from the result alone.
std::vector<Segments> preview_body(const models::SessionResult& result, const SessionPreview* preview,
                                   std::size_t columns, std::size_t rows, const std::string& home) {
    std::vector<Segments> body;
    const std::string title = present::terminal_safe(result.title.empty() ? "-" : result.title);
    body.push_back(fit_segments(
        painted_spans(title, term_spans(title, result.matched_terms), Paint::Bold, Paint::Match), columns));
    std::string place = present::terminal_safe(result.result_id);
    if (!result.cwd.empty()) place += "  " + present::terminal_safe(short_folder(result.cwd, home));
    if (preview) place += "  " + std::to_string(preview->message_count) + " messages";
    body.push_back({{fit_cells(place, columns), Paint::Dim}});

    for (const models::ResultSnippet& snippet : result.best_snippets) {
        // An empty row separates the sections.
        body.push_back({});
        const std::string heading =
            present::terminal_safe(snippet.role + (snippet.timestamp.empty() ? "" : " " + snippet.timestamp));
        body.push_back({{fit_cells(heading, columns), Paint::Dim}});
        // Cleaned before the brackets are read, so that the spans point into the cleaned text that
        // is wrapped and painted.
        const auto [text, spans] =
            unmarked_snippet(present::terminal_safe(snippet.snippet), result.matched_terms);
        for (Segments& row : wrapped_rows(text, spans, columns, SNIPPET_LINES, "  ", Paint::Plain))
            body.push_back(std::move(row));
    }
    if (preview) {
        const std::pair<const char*, const std::string*> messages[] = {
            {"opening: user", &preview->first_user},
            {"latest: user", &preview->last_user},
            {"latest: assistant", &preview->last_assistant},
        };
        for (const auto& [label, message] : messages) {
            if (message->empty()) continue;
            body.push_back({});
            body.push_back({{fit_cells(label, columns), Paint::Dim}});
            for (Segments& row : wrapped_rows(present::terminal_safe(*message), {}, columns, MESSAGE_LINES,
                                              "  ", Paint::Plain))
                body.push_back(std::move(row));
        }
    }
    // The body is built in full and cut from the bottom, so in a low preview the latest messages
    // go first and the title last.
    if (body.size() > rows) body.resize(rows);
    return body;
}

Segments status_row(const StatusInfo& status, std::size_t columns) {
    Segments row;
    std::string facts = std::to_string(status.count) + (status.count == 1 ? " session" : " sessions");
    if (status.searching) {
        facts += " · searching…";
    } else if (status.took) {
        // Microseconds rounded to the nearest millisecond: 1499 shows as 1 and 1500 as 2.
        facts += " · " + std::to_string((status.took->count() + 500) / 1000) + " ms";
    }
    row.push_back({facts, Paint::Plain});
    row.push_back({" · index " + (status.index_age.empty() ? std::string("age unknown") : status.index_age),
                   status.stale ? Paint::Warn : Paint::Plain});
    std::string filters;
    if (!status.source.empty()) filters += " · source " + present::terminal_safe(status.source);
    if (status.here) filters += " · here";
    if (status.refreshing) filters += " · refreshing…";
    if (!filters.empty()) row.push_back({filters, Paint::Plain});
    // A notice takes the place of the key help, so the two never compete for the width.
    if (!status.notice.empty()) {
        row.push_back({"  " + present::terminal_safe(status.notice), Paint::Warn});
    } else {
        row.push_back(
            {"  ↑↓ move · Enter resume · ^O read · ^Y print · Tab preview · ^S source · ^D here · Esc quit",
             Paint::Dim});
    }
    // The help or notice stands last, so a narrow terminal cuts it before the counts and filters.
    return fit_segments(row, columns);
}

}  // namespace wendlow::pick
