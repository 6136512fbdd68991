#include "extract/text_flatten.hpp"

#include <bit>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "extract/key_tables.hpp"
#include "extract/terminal_text.hpp"
#include "extract/value_rules.hpp"
#include "json/value_rules.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::extract {

using json::Json;
using json::JsonKind;

namespace {

bool is_ascii_space(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
}

// Length in bytes of the UTF-8 sequence starting at `i` and its code point. A
// byte that starts no complete sequence counts as one character of its own.
std::size_t decode_at(std::string_view text, std::size_t i, char32_t& cp) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = byte(i);
    std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
    if (len == 1 || i + len > text.size()) {
        cp = 0xFFFD;
        return 1;
    }
    char32_t value = b0 & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            cp = 0xFFFD;
            return 1;
        }
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    cp = value;
    return len;
}

// The string trimmed of Unicode whitespace, checking ASCII ends cheaply first.
std::string_view trim(std::string_view text) {
    if (text.empty()) return text;
    auto first = static_cast<unsigned char>(text.front());
    auto last = static_cast<unsigned char>(text.back());
    if (first < 0x80 && last < 0x80 && !is_ascii_space(first) && !is_ascii_space(last)) return text;
    return unicode::trim_unicode_whitespace(text);
}

// Bytes taken by the first `count` code points of valid UTF-8 (all of it when
// shorter): every byte that is not a continuation byte starts a code point.
std::size_t prefix_bytes(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == count) return i;
    }
    return text.size();
}

// The leaf a string gives, or an empty view when it gives none.
std::string_view leaf_piece(std::string_view text, std::size_t max_leaf) {
    std::string_view trimmed = trim(text);
    if (trimmed.size() < 2 || prefix_bytes(trimmed, 1) == trimmed.size()) return {};
    if (trimmed.size() <= max_leaf) return trimmed;  // bytes bound code points
    return trimmed.substr(0, prefix_bytes(trimmed, max_leaf));
}

// Depth-first walk; `emit` returns false to stop. Returns false once stopped.
template <typename Emit>
bool walk(const Json& value, std::size_t max_leaf, Emit& emit) {
    switch (value.kind) {
        case JsonKind::String: {
            std::string cleaned;
            std::string_view piece = leaf_piece(terminal_clean(value.text, cleaned), max_leaf);
            return piece.empty() || emit(piece);
        }
        case JsonKind::Array:
            for (const Json& item : value.items) {
                if (!walk(item, max_leaf, emit)) return false;
            }
            return true;
        case JsonKind::Object:
            for (const auto& [key, member] : value.members) {
                // Scalars other than strings give nothing, whatever their key.
                if (member.kind != JsonKind::String && member.kind != JsonKind::Array &&
                    member.kind != JsonKind::Object) {
                    continue;
                }
                if (classify_key(key) != KeyClass::Kept) continue;
                if (!walk(member, max_leaf, emit)) return false;
            }
            return true;
        default:
            return true;
    }
}

bool parent_key_drops(std::string_view parent_key) {
    return !parent_key.empty() && (is_sensitive_key(parent_key) || is_noisy_key(parent_key));
}

// Flattens into a compactor, stopping as soon as its result is settled.
void flatten_into(const Json& value, TextCompactor& compactor) {
    auto emit = [&](std::string_view piece) {
        compactor.add_piece(piece);
        return !compactor.full();
    };
    walk(value, MAX_LEAF_CHARS, emit);
}

std::string type_text(const Json& part) {
    const Json* type = part.find("type");
    return json::is_blank(type) ? std::string() : json::text_form(*type);
}

}  // namespace

void TextCompactor::add_piece(std::string_view piece) {
    if (count > 0) pending_space = true;
    add(piece);
}

namespace {

// Printable ASCII other than the space: the bulk of transcript text.
bool is_plain_ascii(unsigned char c) { return c > 0x20 && c < 0x80; }

// The end of the stretch from `i` that compaction leaves unchanged: plain
// ASCII characters, and single spaces between two of them.
std::size_t compact_run_end(std::string_view text, std::size_t i) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
#ifdef __SSE2__
    // Sixteen bytes at a time. A signed compare with 0x21 flags control
    // characters, spaces and (being negative) every non-ASCII byte; a flagged
    // space still belongs to the stretch when the byte after it is unflagged.
    const __m128i first_plain = _mm_set1_epi8(0x21);
    const __m128i space = _mm_set1_epi8(0x20);
    while (i + 17 <= n) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i following = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
        auto flagged = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, first_plain)));
        auto next_flagged = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(following, first_plain)));
        auto spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, space)));
        unsigned stops = flagged & ~(spaces & ~next_flagged);
        if (stops != 0) return i + static_cast<std::size_t>(std::countr_zero(stops));
        i += 16;
    }
#endif
    while (i < n) {
        if (is_plain_ascii(p[i])) {
            ++i;
        } else if (p[i] == ' ' && i + 1 < n && is_plain_ascii(p[i + 1])) {
            i += 2;
        } else {
            break;
        }
    }
    return i;
}

}  // namespace

inline bool TextCompactor::emit_pending_space() {
    if (!pending_space) return true;
    if (count == limit) {
        truncated = true;
        return false;
    }
    out.push_back(' ');
    ++count;
    pending_space = false;
    return true;
}

void TextCompactor::add(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && !truncated) {
        auto b = static_cast<unsigned char>(text[i]);
        // Stretches that compaction leaves as they are, are copied whole.
        if (is_plain_ascii(b)) {
            std::size_t j = compact_run_end(text, i + 1);
            if (!emit_pending_space()) break;
            std::size_t run = j - i;
            if (run > limit - count) {
                out.append(text.data() + i, limit - count);
                count = limit;
                truncated = true;
                break;
            }
            out.append(text.data() + i, run);
            count += run;
            i = j;
            continue;
        }
        std::size_t len = 1;
        bool space;
        if (b < 0x80) {
            space = is_ascii_space(b);
        } else {
            char32_t cp;
            len = decode_at(text, i, cp);
            space = unicode::is_unicode_whitespace(cp);
        }
        if (space) {
            if (count > 0) pending_space = true;
        } else {
            if (!emit_pending_space()) break;
            if (count == limit) {
                truncated = true;
                break;
            }
            out.append(text.data() + i, len);
            ++count;
        }
        i += len;
    }
}

std::string TextCompactor::finish() {
    if (truncated) {
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += "...";
    }
    return std::move(out);
}

std::vector<std::string> flatten_text(const Json& value, std::string_view parent_key, std::size_t max_leaf) {
    std::vector<std::string> pieces;
    if (parent_key_drops(parent_key)) return pieces;
    auto emit = [&](std::string_view piece) {
        pieces.emplace_back(piece);
        return true;
    };
    walk(value, max_leaf, emit);
    return pieces;
}

std::string compact_text(std::string_view text, std::size_t limit) {
    TextCompactor compactor(limit);
    std::string cleaned;
    compactor.add(terminal_clean(text, cleaned));
    return compactor.finish();
}

std::string content_to_text(const Json& content) {
    TextCompactor compactor(MAX_MESSAGE_CHARS);
    flatten_into(content, compactor);
    return compactor.finish();
}

std::string content_to_text(const Json* content) {
    return content ? content_to_text(*content) : std::string();
}

std::string visible_message_text(const Json& content) {
    switch (content.kind) {
        case JsonKind::String:
            return content_to_text(content);
        case JsonKind::Array: {
            TextCompactor compactor(MAX_MESSAGE_CHARS);
            for (const Json& part : content.items) {
                if (compactor.full()) break;
                if (part.is_string()) {
                    flatten_into(part, compactor);
                } else if (part.is_object() && is_text_part_type(type_text(part))) {
                    // A present `text` member wins even when it is null.
                    const Json* text = part.find("text");
                    const Json* inner = text ? text : part.find("content");
                    if (inner) flatten_into(*inner, compactor);
                }
            }
            return compactor.finish();
        }
        case JsonKind::Object: {
            std::string type = type_text(content);
            if (!type.empty() && !is_text_part_type(type)) return {};
            const Json* text = content.find("text");
            return content_to_text(text ? text : content.find("content"));
        }
        default:
            return {};
    }
}

std::string visible_message_text(const Json* content) {
    return content ? visible_message_text(*content) : std::string();
}

}  // namespace wendlow::extract
