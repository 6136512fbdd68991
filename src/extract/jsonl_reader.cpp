// Block-wise line splitting. The buffer holds the unread part of the file:
// complete lines are handed out as views into it; a line that runs past the
// end of the buffer is moved to the front and the rest of it read behind it,
// the buffer doubling only when one line outgrows it. LF is searched with
// memchr; CR, rare in transcripts, is searched once per stretch of buffer and
// its position cached, so a file without CR costs one extra memchr per block.

#include "extract/jsonl_reader.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "extract/unicode.hpp"
#include "models/message_sink.hpp"

namespace wendlow::extract {

namespace {

constexpr std::size_t BLOCK_SIZE = std::size_t{1} << 20;
constexpr std::size_t NONE = static_cast<std::size_t>(-1);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

[[noreturn]] void throw_read_error(const std::string& path, const char* action, int error) {
    throw models::ReadError("cannot " + std::string(action) + " " + path + ": " + std::strerror(error));
}

struct LineBuffer {
    std::unique_ptr<char[]> data;
    std::size_t capacity = 0;
    std::size_t begin = 0;  // first byte of the current line
    std::size_t scan = 0;   // [begin, scan) holds no line end
    std::size_t end = 0;    // bytes read so far
    // The next CR at or after cr_from, or NONE when [cr_from, cr_limit) has none.
    std::size_t cr_at = NONE;
    std::size_t cr_from = 0;
    std::size_t cr_limit = 0;

    // Position of the first LF or CR in [scan, end), or NONE.
    std::size_t find_line_end() {
        if (cr_at == NONE ? cr_limit < end : cr_at < scan) {
            std::size_t from = (cr_at == NONE && cr_limit > scan) ? cr_limit : scan;
            const void* hit = std::memchr(data.get() + from, '\r', end - from);
            cr_at = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data.get()) : NONE;
            cr_from = from;
            cr_limit = end;
        }
        std::size_t limit = cr_at == NONE ? end : cr_at;
        const void* lf = std::memchr(data.get() + scan, '\n', limit - scan);
        if (lf) return static_cast<std::size_t>(static_cast<const char*>(lf) - data.get());
        return cr_at;
    }

    // Moves the unfinished line to the front, growing the buffer when the line
    // fills all of it, so that at least one block can be read behind it.
    void make_room() {
        if (begin > 0) {
            std::memmove(data.get(), data.get() + begin, end - begin);
            end -= begin;
            scan -= begin;
            if (cr_at != NONE) cr_at -= begin;
            cr_from = cr_from > begin ? cr_from - begin : 0;
            cr_limit = cr_limit > begin ? cr_limit - begin : 0;
            begin = 0;
        }
        if (capacity - end < BLOCK_SIZE / 2) {
            std::size_t grown = capacity * 2;
            auto bigger = std::make_unique_for_overwrite<char[]>(grown);
            std::memcpy(bigger.get(), data.get(), end);
            data = std::move(bigger);
            capacity = grown;
        }
    }
};

bool is_ascii_space(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
}

// True when every byte is below 0x80; eight bytes at a time.
bool is_ascii(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ULL) return false;
    }
    for (; i < n; ++i) {
        if (static_cast<unsigned char>(p[i]) & 0x80) return false;
    }
    return true;
}

}  // namespace

void for_each_line(const std::string& path, const LineVisitor& visit) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) throw_read_error(path, "open", errno);
    std::setvbuf(file.get(), nullptr, _IONBF, 0);

    LineBuffer buf;
    buf.capacity = BLOCK_SIZE;
    buf.data = std::make_unique_for_overwrite<char[]>(buf.capacity);
    bool eof = false;
    bool skip_lf = false;  // the last line ended at a CR that closed the buffer
    std::int64_t number = 0;

    for (;;) {
        std::size_t stop = buf.find_line_end();
        if (stop != NONE) {
            std::string_view line(buf.data.get() + buf.begin, stop - buf.begin);
            std::size_t next = stop + 1;
            if (buf.data[stop] == '\r') {
                if (next < buf.end) {
                    if (buf.data[next] == '\n') ++next;
                } else if (!eof) {
                    skip_lf = true;
                }
            }
            buf.begin = buf.scan = next;
            if (!visit(++number, line)) return;
            continue;
        }
        buf.scan = buf.end;
        if (eof) {
            if (buf.begin < buf.end) {
                visit(++number, std::string_view(buf.data.get() + buf.begin, buf.end - buf.begin));
            }
            return;
        }
        buf.make_room();
        std::size_t got = std::fread(buf.data.get() + buf.end, 1, buf.capacity - buf.end, file.get());
        if (got == 0) {
            if (std::ferror(file.get())) throw_read_error(path, "read", errno ? errno : EIO);
            eof = true;
        }
        buf.end += got;
        if (skip_lf && buf.begin < buf.end) {
            if (buf.data[buf.begin] == '\n') buf.begin = buf.scan = buf.begin + 1;
            skip_lf = false;
        }
    }
}

std::string_view prepare_jsonl_line(std::string_view line, std::string& scratch) {
    if (!is_ascii(line) && !is_valid_utf8(line)) {
        scratch = decode_utf8_lossy(line);
        line = scratch;
    }
    if (line.empty()) return line;
    auto first = static_cast<unsigned char>(line.front());
    auto last = static_cast<unsigned char>(line.back());
    if (first < 0x80 && last < 0x80 && !is_ascii_space(first) && !is_ascii_space(last)) return line;
    return trim_unicode_whitespace(line);
}

void read_jsonl(const std::string& path, const RowVisitor& visit) {
    std::string scratch;
    for_each_line(path, [&](std::int64_t number, std::string_view raw) {
        std::string_view text = prepare_jsonl_line(raw, scratch);
        // Only an object can be a row; anything else is skipped without parsing.
        if (text.size() < 2 || text.front() != '{' || text.back() != '}') return true;
        std::optional<models::Json> value = models::try_parse_json(text);
        if (!value || !value->is_object()) return true;
        return visit(number, std::move(*value));
    });
}

}  // namespace wendlow::extract
