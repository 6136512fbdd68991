// Block-wise line splitting. The buffer holds the unread part of the file:
// complete lines are handed out as views into it; a line that runs past the
// end of the buffer is moved to the front and the rest of it read behind it,
// the buffer doubling only when one line outgrows it. LF is searched with
// memchr; CR, rare in transcripts, is searched once per stretch of buffer and
// its position cached, so a file without CR costs one extra memchr per block.
// A line that outgrows the limit has its bytes dropped as they arrive, and
// the buffer stops growing, until its line end is found.

#include "extract/jsonl_reader.hpp"

#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "models/message_sink.hpp"
#include "paths/regular_file.hpp"
#include "unicode/unicode.hpp"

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
    // The next CR, or NONE when the bytes searched for one, up to cr_limit, hold none.
    std::size_t cr_at = NONE;
    std::size_t cr_limit = 0;

    // Position of the first LF or CR in [scan, end), or NONE.
    std::size_t find_line_end() {
        if (cr_at == NONE ? cr_limit < end : cr_at < scan) {
            std::size_t from = (cr_at == NONE && cr_limit > scan) ? cr_limit : scan;
            const void* hit = std::memchr(data.get() + from, '\r', end - from);
            cr_at = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data.get()) : NONE;
            cr_limit = end;
        }
        std::size_t limit = cr_at == NONE ? end : cr_at;
        const void* lf = std::memchr(data.get() + scan, '\n', limit - scan);
        if (lf) return static_cast<std::size_t>(static_cast<const char*>(lf) - data.get());
        return cr_at;
    }

    // Moves the unfinished line to the front, growing the buffer when the line
    // fills all of it, so that at least one block can be read behind it. The
    // buffer never grows past what a line of `max_line` bytes needs.
    void make_room(std::size_t max_line) {
        if (begin > 0) {
            std::memmove(data.get(), data.get() + begin, end - begin);
            end -= begin;
            scan -= begin;
            begin = 0;
            // [begin, scan) holds no line end, so the CR search restarts at scan.
            cr_at = NONE;
            cr_limit = scan;
        }
        if (capacity - end < BLOCK_SIZE / 2) {
            const std::size_t ceiling = max_line > SIZE_MAX / 2 ? SIZE_MAX / 2 : max_line + BLOCK_SIZE;
            std::size_t grown = std::max(capacity + BLOCK_SIZE / 2, std::min(capacity * 2, ceiling));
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

// The position of the first byte at or after `i` that is not ASCII, or `n`.
// Whole 32-byte stretches are tested at once; within an 8-byte word the first
// high bit is found by counting trailing zeros (on little-endian machines).
std::size_t skip_ascii(const unsigned char* p, std::size_t i, std::size_t n) {
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;
#ifdef __SSE2__
    while (i + 32 <= n) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
        if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;
        i += 32;
    }
#else
    while (i + 32 <= n) {
        std::uint64_t w0, w1, w2, w3;
        std::memcpy(&w0, p + i, 8);
        std::memcpy(&w1, p + i + 8, 8);
        std::memcpy(&w2, p + i + 16, 8);
        std::memcpy(&w3, p + i + 24, 8);
        if ((w0 | w1 | w2 | w3) & HIGH_BITS) break;
        i += 32;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (std::uint64_t high = w & HIGH_BITS)
                return i + static_cast<std::size_t>(std::countr_zero(high)) / 8;
            i += 8;
        }
    }
    while (i < n && p[i] < 0x80) ++i;
    return i;
}

// Well-formed UTF-8 by the Unicode table of well-formed byte sequences (no
// overlongs, no surrogates, nothing above U+10FFFF). Transcript lines are long
// and mostly ASCII, so ASCII runs are skipped a word at a time; this check
// runs on every line and must cost far less than parsing it.
bool is_well_formed_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    auto continuation = [&](std::size_t k) { return k < n && (p[k] & 0xC0) == 0x80; };
    while (i < n) {
        i = skip_ascii(p, i, n);
        if (i >= n) break;
        unsigned char b0 = p[i];
        if (b0 < 0x80) {
            ++i;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            if (!continuation(i + 1)) return false;
            i += 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            if (!continuation(i + 1) || !continuation(i + 2)) return false;
            unsigned char b1 = p[i + 1];
            if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F)) return false;
            i += 3;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3)) return false;
            unsigned char b1 = p[i + 1];
            if ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 > 0x8F)) return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

bool is_zstd_path(const std::string& path) {
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".zst") == 0;
}

// The bytes of a file as they stand, or as a zstd file expands them, a block
// at a time: read(out, room) gives up to `room` bytes, 0 at the end.
struct ByteSource {
    std::FILE* file = nullptr;
    const std::string* path = nullptr;
    // Set for a zstd file.
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> zstd{nullptr, ZSTD_freeDCtx};
    std::unique_ptr<char[]> in;
    std::size_t in_capacity = 0;
    ZSTD_inBuffer input{nullptr, 0, 0};
    bool file_done = false;
    bool flushed = true;     // the last step left no expanded bytes behind
    std::size_t wanted = 0;  // 0 when the last frame is complete

    std::size_t read_file(char* out, std::size_t room) {
        const std::size_t got = std::fread(out, 1, room, file);
        if (got == 0 && std::ferror(file)) throw_read_error(*path, "read", errno ? errno : EIO);
        return got;
    }

    std::size_t read(char* out, std::size_t room) {
        if (!zstd) return read_file(out, room);
        ZSTD_outBuffer output{out, room, 0};
        while (output.pos == 0) {
            if (input.pos == input.size && flushed) {
                if (file_done) {
                    // A file cut inside a frame: what it held so far was given.
                    if (wanted != 0)
                        throw models::ReadError("cannot read " + *path + ": zstd data cut short");
                    return 0;
                }
                const std::size_t got = read_file(in.get(), in_capacity);
                if (got == 0) {
                    file_done = true;
                    continue;
                }
                input = ZSTD_inBuffer{in.get(), got, 0};
            }
            wanted = ZSTD_decompressStream(zstd.get(), &output, &input);
            if (ZSTD_isError(wanted))
                throw models::ReadError("cannot read " + *path + ": not valid zstd data");
            flushed = output.pos < output.size;
        }
        return output.pos;
    }
};

}  // namespace

void for_each_line_from(const std::string& path, const LinePoint& start, const LineSpanVisitor& visit,
                        std::size_t max_line) {
    std::string reason;
    const int fd = paths::open_regular_file(path, reason);
    if (fd < 0) throw models::ReadError("cannot open " + path + ": " + reason);
    std::unique_ptr<std::FILE, FileCloser> file(::fdopen(fd, "rb"));
    if (!file) {
        const int error = errno;
        ::close(fd);
        throw_read_error(path, "open", error);
    }
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    ByteSource source;
    source.file = file.get();
    source.path = &path;
    if (is_zstd_path(path)) {
        if (start.offset > 0) throw std::invalid_argument("a zstd file is read from its start");
        source.zstd.reset(ZSTD_createDCtx());
        if (!source.zstd) throw models::ReadError("cannot read " + path + ": out of memory");
        source.in_capacity = ZSTD_DStreamInSize();
        source.in = std::make_unique_for_overwrite<char[]>(source.in_capacity);
    } else if (start.offset > 0 && std::fseek(file.get(), static_cast<long>(start.offset), SEEK_SET) != 0) {
        throw_read_error(path, "read", errno ? errno : EIO);
    }

    LineBuffer buf;
    buf.capacity = BLOCK_SIZE;
    buf.data = std::make_unique_for_overwrite<char[]>(buf.capacity);
    bool eof = false;
    bool skip_lf = false;   // the last line ended at a CR that closed the buffer
    bool overlong = false;  // the current line passed max_line; its bytes are dropped
    std::int64_t number = start.lines;
    std::uint64_t base = start.offset;  // the file offset of buf.data[0]

    for (;;) {
        std::size_t stop = buf.find_line_end();
        if (stop != NONE) {
            std::string_view line(buf.data.get() + buf.begin, stop - buf.begin);
            const bool skipped = overlong || line.size() > max_line;
            overlong = false;
            std::size_t next = stop + 1;
            // A CR is a whole line end only once the byte after it is known
            // not to be an LF; at the end of what was read it may still be
            // the first half of a CR LF.
            bool settled = true;
            if (buf.data[stop] == '\r') {
                if (next < buf.end) {
                    if (buf.data[next] == '\n') ++next;
                } else {
                    settled = false;
                    if (!eof) skip_lf = true;
                }
            }
            buf.begin = buf.scan = next;
            ++number;
            const LineSpan span{number, skipped ? std::string_view() : line, base + next, settled, skipped};
            if (!visit(span)) return;
            continue;
        }
        buf.scan = buf.end;
        if (buf.end - buf.begin > max_line) overlong = true;
        if (overlong) buf.begin = buf.scan = buf.end;
        if (eof) {
            if (overlong) {
                ++number;
                visit(LineSpan{number, std::string_view(), base + buf.end, false, true});
            } else if (buf.begin < buf.end) {
                visit(LineSpan{++number, std::string_view(buf.data.get() + buf.begin, buf.end - buf.begin),
                               base + buf.end, false, false});
            }
            return;
        }
        base += buf.begin;
        buf.make_room(max_line);
        std::size_t got = source.read(buf.data.get() + buf.end, buf.capacity - buf.end);
        if (got == 0) eof = true;
        buf.end += got;
        if (skip_lf && buf.begin < buf.end) {
            if (buf.data[buf.begin] == '\n') buf.begin = buf.scan = buf.begin + 1;
            skip_lf = false;
        }
    }
}

void for_each_line(const std::string& path, const LineVisitor& visit, std::size_t max_line) {
    for_each_line_from(
        path, LinePoint{},
        [&](const LineSpan& span) { return span.too_long || visit(span.number, span.text); }, max_line);
}

std::string_view prepare_jsonl_line(std::string_view line, std::string& scratch) {
    if (!is_well_formed_utf8(line)) {
        scratch = unicode::decode_utf8_lossy(line);
        line = scratch;
    }
    if (line.empty()) return line;
    auto first = static_cast<unsigned char>(line.front());
    auto last = static_cast<unsigned char>(line.back());
    if (first < 0x80 && last < 0x80 && !is_ascii_space(first) && !is_ascii_space(last)) return line;
    return unicode::trim_unicode_whitespace(line);
}

std::optional<json::Json> parse_jsonl_row(std::string_view raw, std::string& scratch) {
    std::string_view text = prepare_jsonl_line(raw, scratch);
    // Only an object can be a row; anything else is skipped without parsing.
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') return std::nullopt;
    std::optional<json::Json> value = json::try_parse_json(text);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

void read_jsonl(const std::string& path, const RowVisitor& visit, std::size_t max_line) {
    std::string scratch;
    for_each_line(
        path,
        [&](std::int64_t number, std::string_view raw) {
            std::optional<json::Json> value = parse_jsonl_row(raw, scratch);
            return !value || visit(number, std::move(*value));
        },
        max_line);
}

}  // namespace wendlow::extract
