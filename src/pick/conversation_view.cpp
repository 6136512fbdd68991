/*
 * Shows one stored conversation as a scrolling screen of text lines. Opening a view takes the ids
 * of the session's messages once, and from then on a message is addressed by its index in that
 * list. The place on screen is a pair, the message at the top and the line within it, which
 * scrolling and searching move and the screen is drawn from. Searches walk the stored rows rather
 * than drawn lines, while scrolling and drawing share a cache of wrapped lines that depends on the
 * width and the search words.
 */
#include "pick/conversation_view.hpp"

#include <algorithm>

#include "pick/text_cells.hpp"
#include "present/redaction.hpp"
#include "present/session_render.hpp"

namespace wendlow::pick {

namespace {

constexpr std::size_t INDENT = 2;

// Answers from the cache in the view, or draws the message and keeps it. The reference points into
// that cache, which a later call may clear, so callers read or copy the lines before asking for
// another message. Both ways of drawing give at least two lines, which lets scrolling subtract one
// from the size.
const std::vector<Segments>& lines_of(ConversationView& view, store::ThreadStore& store, std::size_t message,
                                      std::size_t columns) {
    // Wrapping depends on the width, so lines drawn for another one are all useless.
    if (view.drawn_width != columns) {
        view.drawn.clear();
        view.drawn_width = columns;
    }
    auto found = view.drawn.find(message);
    if (found != view.drawn.end()) return found->second;
    // What was drawn long ago goes, so a long read stays small.
    if (view.drawn.size() > 512) view.drawn.clear();
    std::vector<Segments> lines;
    // The ids were read at opening, so a row can be gone by the time it is drawn; a placeholder
    // keeps its position and the numbering of the others.
    if (const std::optional<store::MessageRow> row = store.message_row(view.row_ids[message])) {
        lines = message_lines(*row, message + 1, view.words, columns);
    } else {
        lines = {{{"[" + std::to_string(message + 1) + "] (no longer in the index)", Paint::Dim}}, {}};
    }
    return view.drawn.emplace(message, std::move(lines)).first->second;
}

// Matches against the redacted text, so a word that occurs only inside a redacted secret is no
// hit.
bool holds_word(const store::MessageRow& row, const std::vector<std::string>& words) {
    return !present::match_ranges(present::redact_secrets(row.text), words).empty();
}

std::optional<std::size_t> index_of_row(const ConversationView& view, std::int64_t id) {
    const auto at = std::find(view.row_ids.begin(), view.row_ids.end(), id);
    if (at == view.row_ids.end()) return std::nullopt;
    return static_cast<std::size_t>(at - view.row_ids.begin());
}

// The first message from `from` on (to the end) holding one of the words.
std::optional<std::size_t> next_hit(ConversationView& view, store::ThreadStore& store, std::size_t from) {
    std::optional<std::size_t> hit;
    // The walk starts at row `from`, so counting starts there too; the index fits the id list only
    // while the store walks rows in that list's order.
    std::size_t index = from;
    store.for_each_session_row(
        view.result.source, view.result.session_id,
        [&](store::MessageRow&& row) {
            if (holds_word(row, view.words)) {
                hit = index;
                return false;
            }
            ++index;
            return true;
        },
        static_cast<std::int64_t>(from));
    return hit;
}

// The last message before `before` holding one of the words.
std::optional<std::size_t> previous_hit(ConversationView& view, store::ThreadStore& store,
                                        std::size_t before) {
    // Walks forward and lets each later hit replace the earlier one: with hits at 1, 4 and 7 and
    // `before` at 7, the answer is 4. A `before` of 0 finds nothing.
    std::optional<std::size_t> hit;
    std::size_t index = 0;
    store.for_each_session_row(
        view.result.source, view.result.session_id,
        [&](store::MessageRow&& row) {
            if (index >= before) return false;
            if (holds_word(row, view.words)) hit = index;
            ++index;
            return true;
        },
        0, static_cast<std::int64_t>(before));
    return hit;
}

// Also records the message as the current hit, the point from which the next step forward or back
// counts.
void put_at_top(ConversationView& view, std::size_t message) {
    view.top_message = message;
    view.top_line = 0;
    view.current_hit = message;
}

}  // namespace

std::vector<Segments> message_lines(const store::MessageRow& row, std::size_t position,
                                    const std::vector<std::string>& words, std::size_t columns) {
    const present::ShownMessage message = present::shown_message(row, static_cast<std::int64_t>(position));
    std::vector<Segments> lines;
    const models::MessageKind kind = message.kind;
    const Paint label_paint = models::is_tool_traffic(kind) ? Paint::Dim : Paint::Bold;
    Segments heading{{"[" + std::to_string(position) + "] ", Paint::Plain},
                     {present::terminal_safe(present::message_label(message)), label_paint}};
    if (!message.timestamp.empty())
        heading.push_back({"  " + present::terminal_safe(message.timestamp), Paint::Dim});
    lines.push_back(fit_segments(heading, columns));
    const std::string text = present::terminal_safe(message.text);
    // Ranges are offsets into the same terminal-safe text that is wrapped below; matching any
    // other form of the text would shift the highlights.
    const auto ranges = present::match_ranges(text, words);
    // Guards the unsigned subtraction and leaves at least one cell: 80 columns give 78, 3 or fewer
    // give 1.
    const std::size_t width = columns > INDENT + 1 ? columns - INDENT : 1;
    const Paint body = models::is_tool_traffic(kind) ? Paint::Dim : Paint::Plain;
    for (const auto& [begin, end] : wrap_cells(text, width, SIZE_MAX).lines) {
        std::vector<std::pair<std::size_t, std::size_t>> local;
        for (const auto& [from, to] : ranges) {
            if (to <= begin || from >= end) continue;
            local.emplace_back(std::max(from, begin) - begin, std::min(to, end) - begin);
        }
        Segments line{{std::string(INDENT, ' '), Paint::Plain}};
        for (Segment& segment :
             painted_spans(std::string_view(text).substr(begin, end - begin), local, body, Paint::Match))
            line.push_back(std::move(segment));
        lines.push_back(std::move(line));
    }
    lines.emplace_back();
    return lines;
}

// Picks the starting place in order: the message of the first best snippet, else the first message
// holding a word, else the top of the conversation.
ConversationView open_conversation(store::ThreadStore& store, const models::SessionResult& result,
                                   const std::vector<std::string>& words) {
    ConversationView view;
    view.result = result;
    view.words = words;
    view.row_ids = store.session_row_ids(result.source, result.session_id);
    if (view.row_ids.empty()) return view;
    if (!result.best_snippets.empty()) {
        sqlite::Statement first(
            store.conn(),
            "SELECT min(id) FROM messages WHERE source = ?1 AND thread_id = ?2 AND message_id = ?3");
        first.bind(1, result.source)
            .bind(2, result.session_id)
            .bind(3, result.best_snippets.front().message_id);
        // An aggregate without GROUP BY yields a row even when nothing matches, with NULL in it,
        // so the null test is what detects a missing message.
        if (first.step() && !first.is_null(0)) {
            if (const auto at = index_of_row(view, first.integer(0))) {
                put_at_top(view, *at);
                return view;
            }
        }
    }
    if (!words.empty()) {
        if (const auto hit = next_hit(view, store, 0)) put_at_top(view, *hit);
    }
    return view;
}

void scroll_conversation(ConversationView& view, store::ThreadStore& store, std::ptrdiff_t lines,
                         std::size_t columns) {
    if (view.row_ids.empty()) return;
    while (lines > 0) {
        const std::size_t count = lines_of(view, store, view.top_message, columns).size();
        if (view.top_line + 1 < count) {
            ++view.top_line;
        } else if (view.top_message + 1 < view.row_ids.size()) {
            ++view.top_message;
            view.top_line = 0;
        } else {
            break;
        }
        --lines;
    }
    while (lines < 0) {
        if (view.top_line > 0) {
            --view.top_line;
        } else if (view.top_message > 0) {
            --view.top_message;
            view.top_line = lines_of(view, store, view.top_message, columns).size() - 1;
        } else {
            break;
        }
        ++lines;
    }
}

void scroll_to_start(ConversationView& view) {
    view.top_message = 0;
    view.top_line = 0;
}

// Puts the heading of the last message at the top of the screen, not its last line at the bottom.
void scroll_to_end(ConversationView& view) {
    view.top_message = view.row_ids.empty() ? 0 : view.row_ids.size() - 1;
    view.top_line = 0;
}

bool step_to_hit(ConversationView& view, store::ThreadStore& store, bool forward) {
    if (view.words.empty()) {
        view.notice = "type / and words to find";
        return false;
    }
    // Scrolling leaves the current hit alone, so stepping goes on from the last hit, not from what
    // is on screen.
    const std::size_t here = view.current_hit.value_or(view.top_message);
    std::optional<std::size_t> hit;
    if (forward) {
        // With a current hit at 4 the search starts at 5, or it would find 4 again; without one
        // the top message itself may be the hit.
        hit = next_hit(view, store, view.current_hit ? here + 1 : here);
    } else {
        hit = previous_hit(view, store, here);
    }
    if (!hit) {
        view.notice = forward ? "no more hits below" : "no more hits above";
        return false;
    }
    put_at_top(view, *hit);
    return true;
}

void find_in_conversation(ConversationView& view, store::ThreadStore& store, const std::string& text) {
    view.words = present::match_words(text);
    // Cached lines carry the highlights of the old words, so they go even when the new text holds
    // no words and the search is merely cleared.
    view.drawn.clear();
    view.current_hit.reset();
    if (view.words.empty()) return;
    // Looks below the top message first, then wraps round to the beginning; the second pass also
    // covers the top message itself.
    std::optional<std::size_t> hit = next_hit(view, store, view.top_message + 1);
    if (!hit) hit = next_hit(view, store, 0);
    if (!hit) {
        view.notice = "not found: " + text;
        return;
    }
    put_at_top(view, *hit);
}

std::vector<Segments> conversation_screen(ConversationView& view, store::ThreadStore& store, std::size_t rows,
                                          std::size_t columns) {
    std::vector<Segments> screen;
    const std::string& title = view.result.title.empty() ? view.result.result_id : view.result.title;
    const std::string where = view.row_ids.empty() ? "no messages"
                                                   : "message " + std::to_string(view.top_message + 1) +
                                                         " of " + std::to_string(view.row_ids.size());
    screen.push_back(
        fit_segments({{present::terminal_safe(present::sanitize_title(title)), Paint::Bold},
                      {"  " + present::terminal_safe(view.result.result_id) + " · " + where, Paint::Dim}},
                     columns));
    // One row goes to the title and one to the footer: 24 rows leave 22 for messages. With 2 rows
    // or fewer the body is empty, but title and footer are still returned.
    const std::size_t body_rows = rows > 2 ? rows - 2 : 0;
    std::size_t message = view.top_message;
    std::size_t line = view.top_line;
    while (screen.size() < 1 + body_rows && message < view.row_ids.size()) {
        const std::vector<Segments>& lines = lines_of(view, store, message, columns);
        for (; line < lines.size() && screen.size() < 1 + body_rows; ++line) screen.push_back(lines[line]);
        ++message;
        // Only the top message starts part way in; those after it are drawn from their heading.
        line = 0;
    }
    while (screen.size() < 1 + body_rows) screen.emplace_back();
    // The search text being typed takes the footer before a notice, and a notice before the key
    // help.
    if (view.finding) {
        screen.push_back(
            fit_segments({{"/" + present::terminal_safe(view.find_text), Paint::Plain}}, columns));
    } else if (!view.notice.empty()) {
        screen.push_back(fit_segments({{present::terminal_safe(view.notice), Paint::Warn}}, columns));
    } else {
        screen.push_back(fit_segments(
            {{"↑↓ PgUp PgDn scroll · n/N next/previous hit · / find · Enter resume · Esc back", Paint::Dim}},
            columns));
    }
    return screen;
}

}  // namespace wendlow::pick
