// The bounded line reader of the server's input.

#include "mcp/line_reader.hpp"

#include <unistd.h>

#include <cerrno>

namespace wendlow::mcp {

namespace {

// Also the size of a stack buffer in fill, so raising it costs stack space.
constexpr std::size_t READ_CHUNK = 64 * 1024;

// Refills `pending` with the next chunk; false at the end of the input.
bool fill(LineReader& reader) {
    if (reader.at_end) return false;
    // Drops what was already handed out, so pending does not grow with the whole input; the
    // position must then restart at 0.
    reader.pending.erase(0, reader.pending_pos);
    reader.pending_pos = 0;
    char buffer[READ_CHUNK];
    for (;;) {
        const ssize_t got = ::read(reader.fd, buffer, sizeof buffer);
        if (got > 0) {
            reader.pending.append(buffer, static_cast<std::size_t>(got));
            return true;
        }
        // A signal interrupted the read before any data came, so it is tried again. Zero bytes or
        // another error sets at_end, and no further read is made.
        if (got < 0 && errno == EINTR) continue;
        reader.at_end = true;
        return false;
    }
}

void drop_carriage_return(std::string& text) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
}

}  // namespace

std::optional<InputLine> read_line(LineReader& reader) {
    InputLine line;
    bool seen_any = false;
    for (;;) {
        const std::size_t start = reader.pending_pos;
        const std::size_t newline = reader.pending.find('\n', start);
        const std::size_t end = newline == std::string::npos ? reader.pending.size() : newline;
        // Counts skipped bytes too, so an overlong last line is still reported.
        if (end > start) seen_any = true;
        if (!line.too_long) {
            // The sum is tested before appending, so text never exceeds the limit. A "\r" before
            // the line break counts towards it, as it is removed only later.
            if (line.text.size() + (end - start) > reader.max_line_bytes) {
                // The rest of this line is skipped as it arrives, never stored.
                line.too_long = true;
                line.text.clear();
                line.text.shrink_to_fit();
            } else {
                line.text.append(reader.pending, start, end - start);
            }
        }
        if (newline != std::string::npos) {
            reader.pending_pos = newline + 1;
            drop_carriage_return(line.text);
            return line;
        }
        // Everything pending is now stored or skipped, so fill may discard it.
        reader.pending_pos = reader.pending.size();
        if (!fill(reader)) {
            // Input "a\nb" ends with an unterminated line b, while "a\n" ends with nullopt after
            // a.
            if (!seen_any) return std::nullopt;
            line.unterminated = true;
            drop_carriage_return(line.text);
            return line;
        }
    }
}

}  // namespace wendlow::mcp
