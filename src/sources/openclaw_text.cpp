/*
 * Takes the wrapping that OpenClaw's channels put around a message off its text, and tells
 * heartbeat traffic from conversation. Each kind of wrapping has a recognizer that looks at one
 * position and returns where the text goes on, or nothing when the wrapping is absent or
 * incomplete. User text is run through them repeatedly until none matches; assistant text loses at
 * most one reply tag. Rows are edited in place in their parsed content, and the keep test works on
 * a finished text.
 */
#include "sources/openclaw_text.hpp"

#include <array>
#include <optional>

namespace wendlow::sources {

namespace {

using Stop = std::optional<std::size_t>;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Index of the line's newline, or the text's size for a last line without one. `at` may equal the
// size, which gives an empty line.
std::size_t line_end(std::string_view text, std::size_t at) {
    const std::size_t end = text.find('\n', at);
    return end == std::string_view::npos ? text.size() : end;
}

// Where the line after the one at `at` starts (the end of the text for the last).
std::size_t next_line(std::string_view text, std::size_t at) {
    const std::size_t end = line_end(text, at);
    return end == text.size() ? end : end + 1;
}

std::string_view trimmed(std::string_view line) {
    std::size_t start = 0;
    std::size_t end = line.size();
    while (start < end && (line[start] == ' ' || line[start] == '\t' || line[start] == '\r')) ++start;
    while (end > start && (line[end - 1] == ' ' || line[end - 1] == '\t' || line[end - 1] == '\r')) --end;
    return line.substr(start, end - start);
}

std::string_view line_at(std::string_view text, std::size_t at) {
    return text.substr(at, line_end(text, at) - at);
}

std::size_t after_blank_lines(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const std::size_t end = line_end(text, at);
        // A last line without a newline is never skipped, even when blank, so a text of spaces
        // alone keeps them.
        if (end == text.size() || !trimmed(text.substr(at, end - at)).empty()) break;
        at = end + 1;
    }
    return at;
}

std::size_t after_spaces(std::string_view text, std::size_t at) {
    while (at < text.size() && text[at] == ' ') ++at;
    return at;
}

// "System: [2026-01-12 12:19:17 UTC] Exec finished ..." up to its line's end.
Stop system_line(std::string_view text, std::size_t at) {
    const std::string_view line = line_at(text, at);
    if (!line.starts_with("System: [") || line.find(']') == std::string_view::npos) return {};
    return next_line(text, at);
}

// A label line and the JSON block below it, when the block closes.
Stop metadata_block(std::string_view text, std::size_t at) {
    const std::string_view label = trimmed(line_at(text, at));
    // Only these two exact labels count, so a user's own line that merely resembles one stays.
    if (label != "Conversation info (untrusted metadata):" && label != "Sender (untrusted metadata):")
        return {};
    const std::size_t block = next_line(text, at);
    if (block >= text.size()) return {};
    const std::string_view first = trimmed(line_at(text, block));
    const bool fenced = first == "```json" || first == "```";
    if (!fenced && first != "{") return {};
    for (std::size_t line = next_line(text, block); line < text.size(); line = next_line(text, line)) {
        const std::string_view here = line_at(text, line);
        // An unfenced block ends at a brace in the first column; indented braces close nested
        // objects and are passed over. A carriage return after the brace is allowed.
        if (fenced ? trimmed(here) == "```" : here == "}" || here == "}\r") return next_line(text, line);
    }
    // Without a closing line nothing is removed, not even the label, or the user's words could go
    // with it.
    return {};
}

bool is_weekday(std::string_view name) {
    static constexpr std::array<std::string_view, 7> DAYS = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    for (std::string_view day : DAYS)
        if (name == day) return true;
    return false;
}

// Digits and separators in the places of `shape` ("9999-99-99"), from `at`.
bool matches_shape(std::string_view text, std::size_t at, std::string_view shape) {
    // Needs `at` to be no greater than the text's size, as the subtraction is unsigned and would
    // wrap.
    if (text.size() - at < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = text[at + i];
        if (shape[i] == '9' ? !is_digit(c) : c != shape[i]) return false;
    }
    return true;
}

bool is_zone_char(char c) {
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '+' || c == '-' ||
           c == ':' || c == '/' || c == '_';
}

// "[Sat 2026-04-04 04:03 UTC] ", the time OpenClaw puts before a message.
Stop time_prefix(std::string_view text, std::size_t at) {
    // 24 is the shortest match: 5 for "[Sat ", 16 for date and time, a space, one zone character
    // and "]". It also keeps the fixed indexes below in bounds.
    if (text.size() - at < 24 || text[at] != '[' || !is_weekday(text.substr(at + 1, 3)) ||
        text[at + 4] != ' ')
        return {};
    std::size_t i = at + 5;
    if (!matches_shape(text, i, "9999-99-99 99:99")) return {};
    i += 16;
    // Seconds are optional: "04:03" and "04:03:59" both pass.
    if (matches_shape(text, i, ":99")) i += 3;
    if (i >= text.size() || text[i] != ' ') return {};
    const std::size_t zone = ++i;
    while (i < text.size() && i - zone < 32 && is_zone_char(text[i])) ++i;
    // An empty zone, one longer than 32 characters or one with a foreign character fails here, and
    // the bracket stays as the user's text.
    if (i == zone || i >= text.size() || text[i] != ']') return {};
    return after_spaces(text, i + 1);
}

// "[cron:<job id> <name>] " before the message of a scheduled job.
Stop cron_prefix(std::string_view text, std::size_t at) {
    if (!text.substr(at).starts_with("[cron:")) return {};
    const std::size_t close = text.find(']', at);
    // The bracket must close on the same line; one found further down belongs to the message.
    if (close == std::string_view::npos || close > line_end(text, at)) return {};
    return after_spaces(text, close + 1);
}

// The "[Subagent Context] ..." paragraph, when a blank line ends it.
Stop subagent_context(std::string_view text, std::size_t at) {
    if (!text.substr(at).starts_with("[Subagent Context]")) return {};
    // Returns the start of the blank line, not the line after it; the caller's next pass skips the
    // blanks.
    for (std::size_t line = next_line(text, at); line < text.size(); line = next_line(text, line))
        if (trimmed(line_at(text, line)).empty()) return line;
    return {};
}

Stop subagent_task_label(std::string_view text, std::size_t at) {
    constexpr std::string_view LABEL = "[Subagent Task]:";
    if (!text.substr(at).starts_with(LABEL)) return {};
    // Only the label goes: the task written after it on the same line is the message.
    return after_spaces(text, at + LABEL.size());
}

Stop reply_tag(std::string_view text, std::size_t at) {
    const std::string_view rest = text.substr(at);
    // 20 is the length of "[[reply_to_current]]".
    if (rest.starts_with("[[reply_to_current]]")) return after_spaces(text, at + 20);
    if (!rest.starts_with("[[reply_to:")) return {};
    const std::size_t close = rest.find("]]");
    if (close == std::string_view::npos || close > line_end(rest, 0)) return {};
    return after_spaces(text, at + close + 2);
}

// The first text a content holds, as the message's text is made from it.
json::Json* first_text(json::Json& content) {
    if (content.is_string()) return &content;
    if (!content.is_array()) return nullptr;
    for (json::Json& part : content.items) {
        if (part.is_string()) return &part;
        if (!part.is_object()) continue;
        const json::Json* type = part.find("type");
        if (type == nullptr || !type->is_string() || type->text != "text") continue;
        json::Json* text = part.find("text");
        // The first part of type "text" decides: when its text is no string the search ends, and
        // later parts are not tried.
        return text != nullptr && text->is_string() ? text : nullptr;
    }
    return nullptr;
}

}  // namespace

// Wrappings may come in any order and number. For "[Sat 2026-04-04 04:03 UTC] hi" time_prefix
// returns 27, the second pass finds nothing at "hi", and "hi" is left. The loop ends because each
// match moves `at` forward. Text with no wrapping comes back whole, leading blank lines included.
std::string openclaw_user_text(std::string_view text) {
    std::size_t at = 0;
    for (;;) {
        const std::size_t start = after_blank_lines(text, at);
        Stop stop = system_line(text, start);
        if (!stop) stop = metadata_block(text, start);
        if (!stop) stop = time_prefix(text, start);
        if (!stop) stop = cron_prefix(text, start);
        if (!stop) stop = subagent_context(text, start);
        if (!stop) stop = subagent_task_label(text, start);
        if (!stop) break;
        at = *stop;
    }
    // Once something came off, so do the blank lines between it and the text.
    return std::string(text.substr(at == 0 ? 0 : after_blank_lines(text, at)));
}

std::string openclaw_assistant_text(std::string_view text) {
    const std::size_t start = after_blank_lines(text, 0);
    const Stop stop = reply_tag(text, start);
    // Without a tag the whole text is returned, including the blank lines skipped to look for one.
    return std::string(stop ? text.substr(*stop) : text);
}

void unwrap_openclaw_content(const std::string& role, json::Json& content) {
    json::Json* text = first_text(content);
    if (text == nullptr) return;
    // Every role but "user" is treated as the assistant's. Both functions build a new string
    // before the assignment, so their view of the old text stays valid while they read it.
    text->text = role == "user" ? openclaw_user_text(text->text) : openclaw_assistant_text(text->text);
}

bool keeps_openclaw_text(const std::string& role, const std::string& text) {
    // A heartbeat prompt is known by its opening words, whatever follows; the reply below must
    // match in full, so an answer that says more than the marker is kept.
    if (role == "user") return !text.starts_with("Read HEARTBEAT.md");
    return text != "HEARTBEAT_OK";
}

}  // namespace wendlow::sources
