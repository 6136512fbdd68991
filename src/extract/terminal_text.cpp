// Control sequences out of transcript text (ECMA-48 as terminals read it).
//
// An escape sequence starts with ESC (0x1B) and takes one of these forms:
//   CSI  ESC [ , parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F,
//        one final byte 0x40-0x7E ("\x1b[2K", "\x1b[?25l", "\x1b[1;31m");
//   OSC  ESC ] ... up to BEL or ST (ESC \): window titles, hyperlinks;
//   DCS, SOS, PM, APC  ESC P / X / ^ / _ ... up to ST (or BEL);
//   nF   ESC, intermediate bytes 0x20-0x2F, one final byte 0x30-0x7E
//        ("\x1b(B");
//   Fp, Fe, Fs  ESC and one byte 0x30-0x7E ("\x1b7", "\x1bM").
// A sequence cut short by the end of the text, or broken by a byte that has
// no place in it, ends where it broke; that byte is read again as text.

#include "extract/terminal_text.hpp"

#include <algorithm>
#include <bit>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace wendlow::extract {

namespace {

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char BEL = 0x07;
constexpr unsigned char DEL = 0x7F;

// C0 controls that are whitespace: TAB, LF, VT, FF, CR, and FS..US.
bool is_space_control(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F); }

bool is_control_byte(unsigned char c) { return (c < 0x20 && !is_space_control(c)) || c == DEL; }

// The C1 control U+0080..U+009F (two bytes, C2 80..9F) other than NEL
// (U+0085), which is whitespace.
bool is_c1_control(std::string_view text, std::size_t i) {
    if (static_cast<unsigned char>(text[i]) != 0xC2 || i + 1 >= text.size()) return false;
    const auto next = static_cast<unsigned char>(text[i + 1]);
    return next >= 0x80 && next <= 0x9F && next != 0x85;
}

enum class Leaves { Nothing, Space };

struct Sequence {
    std::size_t length = 1;  // bytes taken, ESC included
    Leaves leaves = Leaves::Space;
};

// The end of a string sequence (OSC, DCS, ...) whose body starts at `body`:
// after its BEL or ST. Without a terminator only the introducer is taken.
std::size_t string_sequence_end(std::string_view text, std::size_t body) {
    for (std::size_t i = body; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == BEL) return i + 1;
        if (c == ESC) return i + 1 < text.size() && text[i + 1] == '\\' ? i + 2 : body;
    }
    return body;
}

// The escape sequence starting at `start` (an ESC).
Sequence read_sequence(std::string_view text, std::size_t start) {
    const std::size_t n = text.size();
    if (start + 1 >= n) return {};
    const auto kind = static_cast<unsigned char>(text[start + 1]);
    if (kind == '[') {
        std::size_t i = start + 2;
        // Parameter and intermediate bytes, in whatever order: a terminal
        // that meets them out of order still waits for the final byte.
        while (i < n && static_cast<unsigned char>(text[i]) >= 0x20 &&
               static_cast<unsigned char>(text[i]) <= 0x3F)
            ++i;
        if (i < n && static_cast<unsigned char>(text[i]) >= 0x40 &&
            static_cast<unsigned char>(text[i]) <= 0x7E) {
            return {i + 1 - start, text[i] == 'm' ? Leaves::Nothing : Leaves::Space};
        }
        return {i - start, Leaves::Space};
    }
    if (kind == ']') return {string_sequence_end(text, start + 2) - start, Leaves::Nothing};
    if (kind == 'P' || kind == 'X' || kind == '^' || kind == '_')
        return {string_sequence_end(text, start + 2) - start, Leaves::Space};
    if (kind >= 0x20 && kind <= 0x2F) {
        std::size_t i = start + 1;
        while (i < n && static_cast<unsigned char>(text[i]) >= 0x20 &&
               static_cast<unsigned char>(text[i]) <= 0x2F)
            ++i;
        if (i < n && static_cast<unsigned char>(text[i]) >= 0x30 &&
            static_cast<unsigned char>(text[i]) <= 0x7E)
            ++i;
        return {i - start, Leaves::Space};
    }
    if (kind >= 0x30 && kind <= 0x7E) return {2, Leaves::Space};
    return {};
}

// The offset of the first control character or sequence at or after `i`;
// npos when there is none.
std::size_t next_control(std::string_view text, std::size_t i) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
#ifdef __SSE2__
    // Flags every byte below 0x20, DEL and the C1 lead byte C2; flagged
    // whitespace and C2 that starts no C1 control are passed over one by one.
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(static_cast<char>(DEL));
    const __m128i c2 = _mm_set1_epi8(static_cast<char>(0xC2));
    const __m128i sign = _mm_set1_epi8(static_cast<char>(0x80));
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Unsigned "below 0x20" as a signed compare of the sign-flipped bytes.
        const __m128i low = _mm_cmplt_epi8(_mm_xor_si128(bytes, sign), _mm_xor_si128(space, sign));
        const __m128i flagged =
            _mm_or_si128(low, _mm_or_si128(_mm_cmpeq_epi8(bytes, del), _mm_cmpeq_epi8(bytes, c2)));
        for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(flagged)); mask != 0; mask &= mask - 1) {
            const std::size_t k = i + static_cast<std::size_t>(std::countr_zero(mask));
            if (is_control_byte(p[k]) || is_c1_control(text, k)) return k;
        }
    }
#endif
    for (; i < n; ++i) {
        if (is_control_byte(p[i]) || is_c1_control(text, i)) return i;
    }
    return std::string_view::npos;
}

}  // namespace

bool has_terminal_controls(std::string_view text) { return next_control(text, 0) != std::string_view::npos; }

std::string without_terminal_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // What stands before the next control is copied in one piece.
        const std::size_t control = std::min(next_control(text, i), text.size());
        out.append(text.data() + i, control - i);
        i = control;
        if (i == text.size()) break;
        if (static_cast<unsigned char>(text[i]) == ESC) {
            const Sequence sequence = read_sequence(text, i);
            if (sequence.leaves == Leaves::Space) out.push_back(' ');
            i += sequence.length;
        } else {
            out.push_back(' ');
            i += is_c1_control(text, i) ? 2 : 1;
        }
    }
    return out;
}

std::string_view terminal_clean(std::string_view text, std::string& scratch) {
    if (!has_terminal_controls(text)) return text;
    scratch = without_terminal_controls(text);
    return scratch;
}

}  // namespace wendlow::extract
