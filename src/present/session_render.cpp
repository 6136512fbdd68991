/*
 * Turns stored session rows into the forms shown to the user: terminal lines and JSON objects. A
 * session outline becomes a SessionHeader, and each row becomes a ShownMessage, the step where
 * secrets in its text are masked; the functions that print or serialise them rely on that and do
 * not mask again. Highlighting is a separate chain, in which match_words prepares the query,
 * match_ranges finds byte ranges in a whole text and painted_matches colours the part that falls
 * on one line. for_each_shown_message streams the rows through a visitor, so a long session need
 * not be held in memory.
 */
#include "present/session_render.hpp"

#include <algorithm>

#include "present/redaction.hpp"
#include "present/resume_command.hpp"
#include "unicode/words.hpp"

namespace wendlow::present {

namespace {

// Bold cyan, bold green and magenta in the standard terminal colour codes. Tool labels are not
// bold, so they stand back from the conversation.
constexpr std::string_view SGR_USER = "\x1b[1;36m";
constexpr std::string_view SGR_ASSISTANT = "\x1b[1;32m";
constexpr std::string_view SGR_TOOL = "\x1b[35m";

std::string or_dash(std::string_view text) { return text.empty() ? "-" : terminal_safe(text); }

std::string_view label_colour(models::MessageKind kind) {
    switch (kind) {
        case models::MessageKind::User:
            return SGR_USER;
        case models::MessageKind::Assistant:
            return SGR_ASSISTANT;
        case models::MessageKind::ToolCall:
        case models::MessageKind::ToolResult:
            return SGR_TOOL;
        case models::MessageKind::Other:
            break;
    }
    return SGR_BOLD;
}

// Changes only A to Z and never the length, so offsets found in lowered text are also valid in the
// original.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Lowering first makes a capital count as a word byte whenever its small letter does.
bool is_text_word_byte(unsigned char c) {
    return unicode::is_word_byte(static_cast<unsigned char>(ascii_lower(static_cast<char>(c))));
}

}  // namespace

SessionHeader session_header(const std::string& source, const std::string& session_id,
                             const store::SessionOutline& outline, const profiles::ProfileMap* profiles) {
    SessionHeader header;
    header.source = source;
    header.session_id = session_id;
    // An empty title stays empty instead of going through sanitize_title, because the export uses
    // emptiness to fall back to the source and id, and header_lines to print a dash.
    header.title = outline.title.empty() ? "" : sanitize_title(outline.title);
    header.cwd = outline.cwd;
    header.first_timestamp = outline.first_timestamp;
    header.last_timestamp = outline.last_timestamp;
    header.message_count = outline.messages;
    header.files = outline.paths;
    // The latest row's file, as `resume` takes it.
    header.resume_command = resume_command_for(source, session_id, outline.cwd, outline.last_path, profiles);
    // Exactly one of the command and the reason is filled in. header_json writes the empty one as
    // null.
    if (header.resume_command.empty())
        header.no_resume_reason = "no verified resume command for source " + source;
    return header;
}

// The position comes from the caller, since a row does not know its place in the session. Only the
// text is masked; paths, ids and the role are copied as they are.
ShownMessage shown_message(const store::MessageRow& row, std::int64_t position) {
    ShownMessage message;
    message.position = position;
    message.timestamp = row.timestamp;
    message.role = row.role;
    message.kind = models::message_kind(row.role, row.metadata_json);
    message.message_id = row.message_id;
    message.source_path = row.path;
    message.source_line = row.line;
    message.text = redact_secrets(row.text);
    return message;
}

std::string_view message_label(const ShownMessage& message) {
    return models::kind_label(message.kind, message.role);
}

std::vector<std::string> header_lines(const SessionHeader& header) {
    std::vector<std::string> lines;
    lines.push_back(terminal_safe(header.source + ":" + header.session_id));
    lines.push_back("title: " + or_dash(header.title));
    lines.push_back("cwd: " + or_dash(header.cwd));
    lines.push_back("first: " + or_dash(header.first_timestamp));
    lines.push_back("last: " + or_dash(header.last_timestamp));
    lines.push_back("messages: " + std::to_string(header.message_count));
    for (const std::string& file : header.files) lines.push_back("file: " + or_dash(file));
    lines.push_back(header.resume_command.empty() ? "resume: none (" + header.no_resume_reason + ")"
                                                  : "resume: " + terminal_safe(header.resume_command));
    return lines;
}

// The label and time are made harmless before painting, so the colour codes survive. An empty time
// is dropped together with its two spaces rather than shown as a dash.
std::string message_heading(const ShownMessage& message, TextStyle style) {
    std::string line = "[" + std::to_string(message.position) + "] ";
    line += painted(terminal_safe(message_label(message)), label_colour(message.kind), style);
    if (!message.timestamp.empty()) line += "  " + painted(terminal_safe(message.timestamp), SGR_DIM, style);
    return line;
}

std::string gap_line(std::int64_t left_out, TextStyle style) {
    return painted(
        "  ... " + std::to_string(left_out) + (left_out == 1 ? " message" : " messages") + " not shown ...",
        SGR_DIM, style);
}

std::vector<std::string> match_words(std::string_view query) {
    const std::string lowered = unicode::lower_text(query);
    std::vector<std::string> words;
    for (std::string_view word : unicode::text_words(lowered)) {
        // Repeated words are dropped and the first occurrence keeps its place, so "Log log disk"
        // gives log and disk. The search is linear, which suits the few words of a query.
        if (std::find(words.begin(), words.end(), word) == words.end()) words.emplace_back(word);
    }
    return words;
}

// Finds where a text word begins with one of `words`, ignoring ASCII case. The words must already
// be lowered, as match_words returns them, because only the text is lowered here. The ranges are
// half-open, ascending and never overlap, which painted_matches depends on.
std::vector<std::pair<std::size_t, std::size_t>> match_ranges(std::string_view text,
                                                              const std::vector<std::string>& words) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    if (words.empty()) return ranges;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_text_word_byte(static_cast<unsigned char>(text[i]))) continue;
        // Only the start of a word is tried, so "log" matches the first three bytes of "Logging"
        // but nothing in "catalog".
        if (i > 0 && is_text_word_byte(static_cast<unsigned char>(text[i - 1]))) continue;
        std::size_t longest = 0;
        for (const std::string& word : words) {
            // The length check keeps the comparison inside the text. Only a longer word can
            // replace the best one so far, and an empty word is passed over here, so it never
            // counts as a match.
            if (word.size() > text.size() - i || word.size() <= longest) continue;
            bool same = true;
            for (std::size_t k = 0; k < word.size() && same; ++k) same = ascii_lower(text[i + k]) == word[k];
            if (same) longest = word.size();
        }
        if (longest == 0) continue;
        ranges.emplace_back(i, i + longest);
        // The loop's own increment adds the last step. For "Logs log" with the words log and logs
        // the ranges are 0 to 4 and 5 to 8.
        i += longest - 1;
    }
    return ranges;
}

// `offset` is where `line` begins in the text the ranges were computed from, and both count bytes.
// The line must be an unchanged cut of that text, or the colours would land on the wrong
// characters.
std::string painted_matches(std::string_view line, std::size_t offset,
                            const std::vector<std::pair<std::size_t, std::size_t>>& ranges, TextStyle style) {
    if (style == TextStyle::Plain || ranges.empty()) return std::string(line);
    std::string out;
    std::size_t at = 0;  // within `line`
    for (const auto& [begin, end] : ranges) {
        // Skips ranges that end before the line or before the part already written. The break
        // below is right only because the ranges are in ascending order.
        if (end <= offset + at) continue;
        if (begin >= offset + line.size()) break;
        // Clips a match that crosses a line edge. With offset 10, a line of 8 bytes and the range
        // 8 to 13, `from` is 0 and `to` is 3, so only the part on this line is painted.
        const std::size_t from = std::max(begin, offset + at) - offset;
        const std::size_t to = std::min(end, offset + line.size()) - offset;
        out.append(line.substr(at, from - at));
        out += painted(line.substr(from, to - from), SGR_MATCH, style);
        at = to;
    }
    out.append(line.substr(at));
    return out;
}

// Source and session id are repeated in each message so that an object makes sense away from its
// header.
json::Json message_json(const SessionHeader& header, const ShownMessage& message) {
    using json::Json;
    Json out = Json::object();
    out.set("source", Json::string(header.source));
    out.set("session_id", Json::string(header.session_id));
    out.set("position", Json::integer(message.position));
    out.set("timestamp", Json::string(message.timestamp));
    out.set("role", Json::string(message.role));
    out.set("kind", Json::string(std::string(models::kind_key(message.kind))));
    out.set("message_id", Json::string(message.message_id));
    out.set("source_path", Json::string(message.source_path));
    out.set("source_line", Json::integer(message.source_line));
    out.set("text", Json::string(message.text));
    return out;
}

json::Json header_json(const SessionHeader& header) {
    using json::Json;
    Json out = Json::object();
    out.set("source", Json::string(header.source));
    out.set("session_id", Json::string(header.session_id));
    out.set("title", Json::string(header.title));
    out.set("cwd", Json::string(header.cwd));
    out.set("first_timestamp", Json::string(header.first_timestamp));
    out.set("last_timestamp", Json::string(header.last_timestamp));
    out.set("message_count", Json::integer(header.message_count));
    Json files = Json::array();
    for (const std::string& file : header.files) files.push(Json::string(file));
    out.set("files", std::move(files));
    // Null tells a reader plainly that there is no command, where an empty string could be taken
    // for one.
    out.set("resume_command",
            header.resume_command.empty() ? Json::null() : Json::string(header.resume_command));
    out.set("no_resume_reason",
            header.no_resume_reason.empty() ? Json::null() : Json::string(header.no_resume_reason));
    return out;
}

}  // namespace wendlow::present

namespace wendlow::present {

void for_each_shown_message(store::ThreadStore& store, const std::string& source,
                            const std::string& session_id, ToolTraffic tools,
                            const std::function<bool(ShownMessage&&)>& visit, std::int64_t from) {
    if (from < 1) from = 1;
    // Starts one below `from` because the count goes up before each row is used. With `from` 5 the
    // store is given 4 and the first row gets position 5.
    std::int64_t position = from - 1;
    store.for_each_session_row(
        source, session_id,
        [&](store::MessageRow&& row) {
            // Counts before the tool filter, so left-out rows still use up a number and a message
            // keeps the same position whether or not tool traffic is shown.
            ++position;
            // Returning true moves on to the next row without calling the visitor, and the skipped
            // row's text is never masked or copied.
            if (tools == ToolTraffic::Leave &&
                models::is_tool_traffic(models::message_kind(row.role, row.metadata_json)))
                return true;
            return visit(shown_message(row, position));
        },
        from - 1);
}

}  // namespace wendlow::present
