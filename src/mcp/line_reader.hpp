#pragma once
// Reading the server's input one message line at a time with bounded memory:
// a line longer than the limit is not stored; its bytes are skipped up to the
// next line break and only its excess is reported.

#include <cstddef>
#include <optional>
#include <string>

namespace wendlow::mcp {

// The longest message line the server accepts, in bytes (line break excluded).
inline constexpr std::size_t MAX_LINE_BYTES = std::size_t{4} << 20;

struct InputLine {
    std::string text;           // without the line break (and a "\r" before it); empty when too long
    bool too_long = false;      // the line exceeded the limit and was skipped
    bool unterminated = false;  // the input ended before a line break
};

// The state of one input: a file descriptor, the bytes read past the last
// line handed out, and whether the end was reached.
struct LineReader {
    int fd = 0;
    std::size_t max_line_bytes = MAX_LINE_BYTES;
    std::string pending;
    std::size_t pending_pos = 0;
    bool at_end = false;
};

// The next line, or nullopt at the end of the input. Reads from the
// descriptor as needed, retrying interrupted reads; a read error counts as
// the end. Never holds more than the limit plus one read buffer.
std::optional<InputLine> read_line(LineReader& reader);

}  // namespace wendlow::mcp
