#pragma once
// The JSONL line reader that every transcript adapter reads through.
//
// A file is read in large blocks and split into physical lines here, so memory
// holds one block plus the longest line, never the whole file. A line ends at
// LF, at CR LF, or at a CR not followed by LF; every physical line is numbered
// from 1, the blank and unusable ones included. Each line has its ill-formed
// UTF-8 replaced by U+FFFD (one per maximal ill-formed subsequence), is trimmed
// of Unicode whitespace, and is parsed as exactly one JSON value; blank lines,
// syntax errors and values other than objects are skipped silently. A byte-order
// mark is kept, so a first line that starts with one does not parse.
//
// A line longer than MAX_LINE_BYTES is skipped like a line that does not
// parse: it keeps its number but is never handed out, and memory stays bounded
// by the limit. Only regular files are opened (see paths/regular_file.hpp).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"

namespace wendlow::extract {

// The longest physical line read, in bytes. Real transcript lines reach tens
// of megabytes (inline images); this leaves ample room above that while a
// file that is one endless line cannot exhaust memory.
inline constexpr std::size_t MAX_LINE_BYTES = std::size_t{256} << 20;

// Receives one physical line (without its line end, bytes as in the file) and
// its 1-based number. Returns false to stop reading.
using LineVisitor = std::function<bool(std::int64_t line_number, std::string_view line)>;

// Receives one usable row. The object may be moved from. Returns false to stop.
using RowVisitor = std::function<bool(std::int64_t line_number, json::Json&& row)>;

// Calls `visit` for every physical line of the file, in order. The file is
// opened at the start and closed before returning, also when `visit` stops early
// or throws. Throws models::ReadError naming the path and the reason when the
// file cannot be opened or read, or is no regular file; lines handed out
// before a read error stay handed out. Lines longer than `max_line` bytes are
// counted but not handed out.
void for_each_line(const std::string& path, const LineVisitor& visit, std::size_t max_line = MAX_LINE_BYTES);

// A place in a file where a line begins: its byte offset and how many
// physical lines come before it.
struct LinePoint {
    std::uint64_t offset = 0;
    std::int64_t lines = 0;
};

// One physical line as for_each_line_from sees it.
struct LineSpan {
    std::int64_t number = 0;
    std::string_view text;  // empty for a line that is too long
    std::uint64_t end = 0;  // the file offset just past the line and its line end
    // False while the line end may still move: the last line has none, or
    // ends at a CR that an appended LF would join. Reading again from `end`
    // is only right after a settled line.
    bool settled = false;
    bool too_long = false;  // longer than max_line: counted, never parsed
};

using LineSpanVisitor = std::function<bool(const LineSpan& line)>;

// for_each_line from `start`, a point where an earlier reading of the same
// bytes found a line beginning: lines are numbered on from start.lines, and
// every one is handed out, too long ones included.
//
// A path ending in ".zst" is read as the zstd file it is, streamed: its lines
// and offsets are those of the expanded bytes, and it is read from its start
// only (a later `start` throws std::invalid_argument before reading).
// Data that is not zstd, or a file cut inside a frame, throws models::ReadError
// after the lines before the fault were handed out.
void for_each_line_from(const std::string& path, const LinePoint& start, const LineSpanVisitor& visit,
                        std::size_t max_line = MAX_LINE_BYTES);

// The usable rows of a JSONL file: (line number, object) for each line that
// holds one JSON object, in file order. Throws models::ReadError like for_each_line.
void read_jsonl(const std::string& path, const RowVisitor& visit, std::size_t max_line = MAX_LINE_BYTES);

// The text that read_jsonl would parse for one physical line: the line with
// ill-formed UTF-8 replaced and Unicode whitespace trimmed. `scratch` holds the
// repaired copy when the line needs one; the result points into `line` or `scratch`.
std::string_view prepare_jsonl_line(std::string_view line, std::string& scratch);

// The object read_jsonl hands out for one physical line, or nullopt when it
// skips the line.
std::optional<json::Json> parse_jsonl_row(std::string_view line, std::string& scratch);

}  // namespace wendlow::extract
