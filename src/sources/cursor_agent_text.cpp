/*
 * Reduces one block of a Cursor agent transcript to what the user typed or the agent answered, and
 * finds in a text the folder that a project slug spells. The two block filters are state machines:
 * add_line takes the lines in order, the state left by earlier lines decides whether the next is
 * kept, and finish gives the compacted result, so one object serves one block. The slug search is
 * separate: it normalizes the slug, then tries to match it at each place in the text where a path
 * can start.
 */
#include "sources/cursor_agent_text.hpp"

#include <array>

#include "sources/cursor_agent_reader.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::sources {

namespace {

// The context Cursor wraps around what the user typed.
constexpr std::array<std::string_view, 6> USER_WRAPPERS = {
    "attached_files",           "code_selection", "git_diff_from_branch_to_main",
    "manually_attached_skills", "user_info",      "image_files"};

std::string_view trimmed(std::string_view line) { return unicode::trim_unicode_whitespace(line); }

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A full compactor takes no more, so the rest of a very long block costs neither validation nor
// decoding.
void add_repaired(extract::TextCompactor& text, std::string_view line) {
    if (text.full()) return;
    if (unicode::is_valid_utf8(line)) {
        text.add_piece(line);
    } else {
        text.add_piece(unicode::decode_utf8_lossy(line));
    }
}

// The wrapper element a line opens ("<code_selection path=...>"), "" for none.
std::string_view opened_wrapper(std::string_view line) {
    if (!starts_with(line, "<")) return {};
    for (std::string_view name : USER_WRAPPERS) {
        const std::string_view rest = line.substr(1);
        if (!starts_with(rest, name)) continue;
        // The byte after the name must end it: "<user_info>" matches and "<user_information>" does
        // not. The size test comes first, so a line that stops at the name is not read past its
        // end.
        if (rest.size() == name.size() || rest[name.size()] == '>' || rest[name.size()] == ' ') return name;
    }
    return {};
}

bool closes(std::string_view line, std::string_view name) {
    const std::string closing = "</" + std::string(name) + ">";
    return line.find(closing) != std::string_view::npos;
}

// A summary's heading: a whole line in bold.
bool is_heading(std::string_view line) {
    // Five is the length of "**a**"; without the minimum, "***" would pass both tests with its
    // stars overlapping.
    return line.size() >= 5 && starts_with(line, "**") && line.substr(line.size() - 2) == "**";
}

constexpr std::string_view QUERY_OPEN = "<user_query>";
constexpr std::string_view QUERY_CLOSE = "</user_query>";

}  // namespace

void CursorUserText::add_line(std::string_view raw) {
    std::string_view line = trimmed(raw);
    // An open query is looked at before wrappers and "[Image]", so that such marks inside what the
    // user typed stay in the text.
    if (in_query) {
        const std::size_t end = line.find(QUERY_CLOSE);
        if (end == std::string_view::npos) {
            add_repaired(query, raw);
            return;
        }
        add_repaired(query, line.substr(0, end));
        in_query = false;
        // What follows the closing tag goes through the checks below, so a second query opened on
        // the same line is still found.
        line = trimmed(line.substr(end + QUERY_CLOSE.size()));
        if (line.empty()) return;
    }
    if (!wrapper.empty()) {
        // Only the element's own closing tag ends the skipping; other tags inside it are dropped
        // with its text.
        if (closes(line, wrapper)) wrapper.clear();
        return;
    }
    const std::size_t open = line.find(QUERY_OPEN);
    if (open != std::string_view::npos) {
        // From here on finish ignores `rest`, including lines gathered before the query appeared.
        saw_query = true;
        std::string_view inside = line.substr(open + QUERY_OPEN.size());
        const std::size_t end = inside.find(QUERY_CLOSE);
        if (end != std::string_view::npos) {
            add_repaired(query, inside.substr(0, end));
        } else {
            in_query = true;
            if (!trimmed(inside).empty()) add_repaired(query, inside);
        }
        return;
    }
    const std::string_view name = opened_wrapper(line);
    if (!name.empty()) {
        // An element closed on its opening line leaves nothing to skip, so the next line is read
        // normally.
        if (!closes(line, name)) wrapper = std::string(name);
        return;
    }
    if (line == "[Image]") return;
    add_repaired(rest, raw);
}

// The choice rests on the tag having been seen, not on its text: an empty query still wins over
// `rest`.
std::string CursorUserText::finish() { return saw_query ? query.finish() : rest.finish(); }

void CursorAssistantText::add_line(std::string_view raw) {
    const std::string_view line = trimmed(raw);
    switch (mode) {
        case Mode::Think: {
            const std::size_t end = line.find("</think>");
            if (end == std::string_view::npos) return;
            mode = Mode::Text;
            const std::string_view after = trimmed(line.substr(end + 8));
            if (!after.empty()) add_repaired(text, after);
            return;
        }
        case Mode::Patch:
            // A patch can hold blank lines, which would end an ordinary call, so only its end mark
            // counts. What follows it is still part of the call, up to a blank line.
            if (line == "*** End Patch") mode = Mode::ToolCall;
            return;
        case Mode::ToolCall:
            if (line.empty()) {
                mode = Mode::Text;
                return;
            }
            // Within a call only another "[Tool call]" line is acted on; it leaves the switch so
            // that its own kind, patch or not, is chosen below.
            if (!starts_with(line, "[Tool call]")) return;
            break;
        case Mode::Text:
        case Mode::Thinking:
            break;
    }
    if (starts_with(line, "[Tool call]")) {
        mode = line.find("*** Begin Patch") != std::string_view::npos ? Mode::Patch : Mode::ToolCall;
        return;
    }
    if (starts_with(line, "[Tool result]")) {
        mode = Mode::Text;
        return;
    }
    if (line == "[Image]") return;
    if (starts_with(line, "<think>")) {
        mode = Mode::Think;
        // The rest of the line is read again in Think mode, so "<think>a</think>b" keeps "b".
        add_line(line.substr(7));
        return;
    }
    if (starts_with(line, "[Thinking]")) {
        mode = Mode::Thinking;
        const std::string_view first = trimmed(line.substr(10));
        // Text after the mark counts as the summary's first line: after "[Thinking] **Plan**" the
        // next line is still thinking, after "[Thinking] Look first" a line directly below is the
        // answer.
        last = first.empty() ? Last::Blank : is_heading(first) ? Last::Heading : Last::Paragraph;
        return;
    }
    if (mode == Mode::Thinking) {
        if (line.empty()) {
            last = Last::Blank;
            return;
        }
        if (is_heading(line)) {
            last = Last::Heading;
            return;
        }
        if (last != Last::Paragraph) {
            last = Last::Paragraph;
            return;
        }
        // This line directly follows a paragraph, so it is the answer's first line and falls
        // through to be kept.
        mode = Mode::Text;
    }
    add_repaired(text, raw);
}

std::string CursorAssistantText::finish() { return text.finish(); }

std::string cursor_user_text(const std::vector<std::string_view>& lines) {
    CursorUserText text;
    for (std::string_view line : lines) text.add_line(line);
    return text.finish();
}

std::string cursor_assistant_text(const std::vector<std::string_view>& lines) {
    CursorAssistantText text;
    for (std::string_view line : lines) text.add_line(line);
    return text.finish();
}

namespace {

bool is_alnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A name character of a slug or a path: ASCII letters and digits, and every
// byte of a non-ASCII character, which the slug keeps as it is.
bool is_name_byte(unsigned char c) { return is_alnum(c) || c >= 0x80; }

// What cannot stand inside a path a transcript writes: it ends one.
bool ends_path(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\'' || c == '`' || c == '<' || c == '>' || c == '|' || c == '*' ||
           c == '?' || c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == ',' ||
           c == ';' || c == '=' || c == '\t';
}

// The slug with every run of other characters as one "-", none at the ends.
std::string normalized_slug(std::string_view slug) {
    // A gap is written only when a name byte follows, so "-Users--alice-" gives "Users-alice".
    // slug_path_at relies on this form.
    std::string out;
    bool gap = false;
    for (unsigned char c : slug) {
        if (is_name_byte(c)) {
            if (gap && !out.empty()) out += '-';
            gap = false;
            out += static_cast<char>(c);
        } else {
            gap = true;
        }
    }
    return out;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length of the path starting at `start` whose slug is `slug`, 0 when it
// has none. The path ends at a name's end: what follows cannot go on the name.
std::size_t slug_path_at(std::string_view text, std::size_t start, const std::string& slug) {
    // `j` walks the text and `k` the slug, which must be normalized and not empty.
    std::size_t j = start;
    std::size_t k = 0;
    // The separators before the first name are not in the slug.
    while (j < text.size() && !is_name_byte(static_cast<unsigned char>(text[j]))) {
        if (ends_path(static_cast<unsigned char>(text[j]))) return 0;
        ++j;
    }
    while (j < text.size()) {
        const auto c = static_cast<unsigned char>(text[j]);
        if (is_name_byte(c)) {
            // A drive letter may be written in either case.
            const bool same = j == start ? lower(text[j]) == lower(slug[k]) : text[j] == slug[k];
            // Only a drive letter stands at `start` itself; a rooted path has its separator there,
            // so its names must match in case.
            if (!same) return 0;
            ++j;
            ++k;
            if (k < slug.size()) continue;
            if (j == text.size()) return j - start;
            const auto next = static_cast<unsigned char>(text[j]);
            // The slug is used up, but the name may go on: "Users-alice-my-app" fits
            // "/Users/alice/my-app/src" with length 19, and not "/Users/alice/my-app2" or
            // "/Users/alice/my-app-old".
            if (is_name_byte(next) || next == '-' || next == '_') return 0;
            // A dot before a name byte continues the name, as in "my-app.bak"; a full stop ending
            // a sentence does not.
            if (next == '.' && j + 1 < text.size() && is_name_byte(static_cast<unsigned char>(text[j + 1])))
                return 0;
            return j - start;
        }
        if (ends_path(c) || slug[k] != '-') return 0;
        // The whole run stands for one "-", as in normalized_slug, so "srv-my-app" fits
        // "/srv/my__app".
        while (j < text.size() && !is_name_byte(static_cast<unsigned char>(text[j]))) {
            if (ends_path(static_cast<unsigned char>(text[j]))) return 0;
            ++j;
        }
        ++k;
        if (k >= slug.size()) return 0;
    }
    // The text ended before the slug did.
    return 0;
}

}  // namespace

std::string cursor_slug_folder_in(std::string_view slug, std::string_view text) {
    const std::string wanted = normalized_slug(slug);
    if (wanted.empty()) return {};
    // A run of separators ("file:///Users/...") starts a path at its last one.
    bool in_run = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool rooted = c == '/' || c == '\\';
        const bool drive = is_alnum(c) && i + 2 < text.size() && text[i + 1] == ':' &&
                           (text[i + 2] == '/' || text[i + 2] == '\\');
        const bool run_goes_on = rooted && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '\\');
        if (!rooted && !drive) {
            in_run = false;
            continue;
        }
        // Not inside a longer path or word.
        if (i > 0 && !in_run) {
            // A run's first separator must pass this test before `in_run` lets the later ones skip
            // it; in "src//lib" the first fails, and so does the second.
            const auto before = static_cast<unsigned char>(text[i - 1]);
            if (is_name_byte(before) || before == '/' || before == '\\' || before == '.' || before == '-' ||
                before == '_' || before == '~') {
                continue;
            }
        }
        if (run_goes_on) {
            in_run = true;
            continue;
        }
        in_run = false;
        const std::size_t length = slug_path_at(text, i, wanted);
        // The first match wins, returned with the text's own separators and case.
        if (length != 0) return std::string(text.substr(i, length));
    }
    return {};
}

}  // namespace wendlow::sources
