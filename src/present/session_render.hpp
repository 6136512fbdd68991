#pragma once
// One whole session as a person or a program reads it: its header, and each
// message masked as search masks it, labelled by what it is (what the user
// typed, what the assistant said, a tool call, a tool result). `show`,
// `export`, the tool server and the picker's conversation view all start
// from these values; the lines, JSON objects and documents made of them are
// here too, except wrapping to a width, which belongs to whoever knows the
// width.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.hpp"
#include "models/message_kind.hpp"
#include "present/terminal.hpp"
#include "profiles/source_profile.hpp"
#include "store/thread_store.hpp"

namespace wendlow::present {

struct SessionHeader {
    std::string source;
    std::string session_id;
    std::string title;  // masked, one line
    std::string cwd;
    std::string first_timestamp;
    std::string last_timestamp;
    std::int64_t message_count = 0;
    std::vector<std::string> files;
    std::string resume_command;    // "" when the source has none
    std::string no_resume_reason;  // why there is none, when there is none
};

// The header of a session from its outline; the resume command as `resume`
// gives it. `profiles` may be null.
SessionHeader session_header(const std::string& source, const std::string& session_id,
                             const store::SessionOutline& outline, const profiles::ProfileMap* profiles);

struct ShownMessage {
    std::int64_t position = 0;  // 1 for the first message of the session
    std::string timestamp;
    std::string role;
    models::MessageKind kind = models::MessageKind::Other;
    std::string message_id;
    std::string source_path;
    std::int64_t source_line = 0;
    std::string text;  // masked, valid UTF-8
};

// A stored row as it is shown, `position` its place in the session.
ShownMessage shown_message(const store::MessageRow& row, std::int64_t position);

// "user", "assistant", "tool call", "tool result", or the stored role.
std::string_view message_label(const ShownMessage& message);

// The header's text lines (no line breaks), every value terminal-safe and
// "-" for an empty one: "{source}:{session id}", then "title: ", "cwd: ",
// "first: ", "last: ", "messages: ", one "file: " per file, and "resume: "
// with the command or "none (reason)".
std::vector<std::string> header_lines(const SessionHeader& header);

// The line that opens a message: "[{position}] {label}  {timestamp}",
// terminal-safe, painted with TextStyle::Colour (the label by kind, the time
// dim). Its plain characters are those of the plain form.
std::string message_heading(const ShownMessage& message, TextStyle style);

// The line that stands where messages were left out: "  ... {n} messages not
// shown ...".
std::string gap_line(std::int64_t left_out, TextStyle style);

// The query's words as `--match` looks for them: its runs of letters,
// digits and "_", lower-cased, each once, in query order.
std::vector<std::string> match_words(std::string_view query);

// Byte ranges [begin, end) of `text` where a word of `words` begins a word
// of the text, compared without regard to ASCII case; sorted, not
// overlapping.
std::vector<std::pair<std::size_t, std::size_t>> match_ranges(std::string_view text,
                                                              const std::vector<std::string>& words);

// `line` with the parts that fall in `ranges` painted as matches; `offset`
// is the line's start in the text the ranges were taken from. With
// TextStyle::Plain the line unchanged.
std::string painted_matches(std::string_view line, std::size_t offset,
                            const std::vector<std::pair<std::size_t, std::size_t>>& ranges, TextStyle style);

// One message as a JSON object, keys in this order: source, session_id,
// position, timestamp, role, kind ("user", "assistant", "tool_call",
// "tool_result", "other"), message_id, source_path, source_line, text.
json::Json message_json(const SessionHeader& header, const ShownMessage& message);

// The header as a JSON object: source, session_id, title, cwd,
// first_timestamp, last_timestamp, message_count, files, resume_command
// (null when none), no_resume_reason (null when there is a command).
json::Json header_json(const SessionHeader& header);

}  // namespace wendlow::present

namespace wendlow::present {

enum class ToolTraffic { Keep, Leave };

// Every message of a session from position `from` on (1 for the first), in
// conversation order, as shown_message makes it, tool traffic left out when
// asked, until `visit` returns false. Positions count every stored message,
// so a message keeps its number whatever is left out.
void for_each_shown_message(store::ThreadStore& store, const std::string& source,
                            const std::string& session_id, ToolTraffic tools,
                            const std::function<bool(ShownMessage&&)>& visit, std::int64_t from = 1);

}  // namespace wendlow::present
