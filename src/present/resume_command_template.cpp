// The resume template language.
//
// Parsing walks the text once. Literal text runs to the next brace; a doubled
// brace is one literal brace. A single "{" opens a placeholder whose field
// name runs to the first ":", "!" or "}" outside square brackets; "!" is
// followed by exactly one conversion character, and ":" by a format spec that
// runs to the "}" balancing the opening brace, so a spec may hold placeholders.
// The whole text is parsed before anything is expanded: a syntax fault late in
// the text spoils the whole template.
//
// Expansion fills the three fields (values already shell-quoted by the
// caller), applies the conversion (s as is, r and a as a quoted
// representation), expands placeholders inside the format spec (one level deep only)
// and applies that format: [[fill]align][0][width][.precision][s], with "<" the
// default alignment. Any fault makes the whole expansion fail, so a broken
// template yields no command rather than a wrong one.

#include "present/resume_command_template.hpp"

#include <unicode/uchar.h>

#include <cstdint>

#include "unicode/unicode.hpp"

namespace wendlow::present {

namespace {

// Byte length of the UTF-8 sequence that starts with `lead` (1 for stray bytes).
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

// Reads one placeholder starting just after its "{"; `pos` ends just after
// its closing "}". Throws TemplateSyntaxError.
void parse_field(std::string_view text, std::size_t& pos, TemplatePiece& piece) {
    const std::size_t end = text.size();
    const std::size_t field_start = pos;
    char c = 0;
    bool terminated = false;
    while (pos < end) {
        c = text[pos++];
        if (c == '{') throw TemplateSyntaxError("unexpected '{' in field name");
        if (c == '[') {
            while (pos < end && text[pos] != ']') ++pos;
            continue;
        }
        if (c == '}' || c == ':' || c == '!') {
            terminated = true;
            break;
        }
    }
    if (!terminated) throw TemplateSyntaxError("expected '}' before end of string");
    piece.has_field = true;
    piece.field_name = std::string(text.substr(field_start, pos - 1 - field_start));
    if (c == '}') return;

    if (c == '!') {
        if (pos >= end) throw TemplateSyntaxError("end of string while looking for conversion specifier");
        std::size_t length = std::min(sequence_length(static_cast<unsigned char>(text[pos])), end - pos);
        piece.conversion = std::string(text.substr(pos, length));
        pos += length;
        if (pos < end) {
            char next = text[pos++];
            if (next == '}') return;
            if (next != ':') throw TemplateSyntaxError("expected ':' after conversion specifier");
        }
    }

    const std::size_t spec_start = pos;
    int depth = 1;
    while (pos < end) {
        char s = text[pos++];
        if (s == '{') {
            piece.spec_has_placeholders = true;
            ++depth;
        } else if (s == '}') {
            if (--depth == 0) {
                piece.spec = std::string(text.substr(spec_start, pos - 1 - spec_start));
                return;
            }
        }
    }
    throw TemplateSyntaxError("unmatched '{' in format spec");
}

bool is_printable(char32_t cp) {
    if (cp == U' ') return true;
    switch (u_charType(static_cast<UChar32>(cp))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return false;
        default:
            return true;
    }
}

void append_hex(std::string& out, char prefix, std::uint32_t value, int digits) {
    static const char HEX[] = "0123456789abcdef";
    out += '\\';
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += HEX[(value >> shift) & 0xF];
}

enum class AsciiOnly { No, Yes };

// A quoted representation: single quotes unless the text holds a single quote
// and no double quote; backslash escapes for the quote, the backslash, tab,
// line feed, carriage return and every unprintable character, and with
// AsciiOnly::Yes for every character outside ASCII.
std::string quoted_representation(const std::string& value, AsciiOnly ascii_only) {
    std::u32string text = unicode::to_u32(unicode::decode_utf8_lossy(value));
    bool has_single = text.find(U'\'') != std::u32string::npos;
    bool has_double = text.find(U'"') != std::u32string::npos;
    char32_t quote = (has_single && !has_double) ? U'"' : U'\'';
    std::string out(1, static_cast<char>(quote));
    for (char32_t cp : text) {
        if (cp == quote || cp == U'\\') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp == U'\t') {
            out += "\\t";
        } else if (cp == U'\n') {
            out += "\\n";
        } else if (cp == U'\r') {
            out += "\\r";
        } else if (cp < 0x20 || cp == 0x7F) {
            append_hex(out, 'x', cp, 2);
        } else if (cp < 0x7F) {
            out += static_cast<char>(cp);
        } else if (ascii_only == AsciiOnly::No && is_printable(cp)) {
            unicode::append_utf8(out, cp);
        } else if (cp <= 0xFF) {
            append_hex(out, 'x', cp, 2);
        } else if (cp <= 0xFFFF) {
            append_hex(out, 'u', cp, 4);
        } else {
            append_hex(out, 'U', cp, 8);
        }
    }
    out += static_cast<char>(quote);
    return out;
}

// Widths beyond this would only build absurd command lines (and exhaust
// memory); such a template counts as broken.
constexpr std::size_t MAX_WIDTH = 100000;

// Applies a string format spec; nullopt when that format is outside the form.
std::optional<std::string> apply_spec(const std::string& value, const std::string& spec_utf8) {
    std::u32string spec = unicode::to_u32(unicode::decode_utf8_lossy(spec_utf8));
    auto is_align = [](char32_t c) { return c == U'<' || c == U'>' || c == U'^' || c == U'='; };
    std::size_t pos = 0;
    char32_t fill = U' ';
    char32_t align = U'<';
    bool fill_given = false;
    if (spec.size() >= 2 && is_align(spec[1])) {
        fill = spec[0];
        align = spec[1];
        fill_given = true;
        pos = 2;
    } else if (!spec.empty() && is_align(spec[0])) {
        align = spec[0];
        pos = 1;
    }
    if (align == U'=') return std::nullopt;
    if (!fill_given && pos < spec.size() && spec[pos] == U'0') {
        fill = U'0';
        ++pos;
    }
    std::size_t width = 0;
    while (pos < spec.size() && spec[pos] >= U'0' && spec[pos] <= U'9') {
        width = width * 10 + static_cast<std::size_t>(spec[pos] - U'0');
        if (width > MAX_WIDTH) return std::nullopt;
        ++pos;
    }
    std::optional<std::size_t> precision;
    if (pos < spec.size() && spec[pos] == U'.') {
        ++pos;
        std::size_t digits_start = pos;
        std::size_t count = 0;
        while (pos < spec.size() && spec[pos] >= U'0' && spec[pos] <= U'9') {
            // Past any value's length a larger precision changes nothing.
            count =
                std::min<std::size_t>(count * 10 + static_cast<std::size_t>(spec[pos] - U'0'), SIZE_MAX / 16);
            ++pos;
        }
        if (pos == digits_start) return std::nullopt;
        precision = count;
    }
    if (pos < spec.size() && spec[pos] == U's') ++pos;
    if (pos != spec.size()) return std::nullopt;

    std::u32string text = unicode::to_u32(unicode::decode_utf8_lossy(value));
    if (precision && text.size() > *precision) text.resize(*precision);
    if (text.size() < width) {
        std::size_t padding = width - text.size();
        std::size_t left = align == U'>' ? padding : align == U'^' ? padding / 2 : 0;
        text = std::u32string(left, fill) + text + std::u32string(padding - left, fill);
    }
    return unicode::to_utf8(text);
}

struct Fields {
    const std::string& source;
    const std::string& session_id;
    const std::string& cwd;
};

// `spec_depth` counts how many specs enclose this text: placeholders may stand
// in a spec, but not in the format of a placeholder that is itself in a spec.
std::optional<std::string> expand_pieces(const std::vector<TemplatePiece>& pieces, const Fields& fields,
                                         int spec_depth) {
    std::string out;
    for (const TemplatePiece& piece : pieces) {
        out += piece.literal;
        if (!piece.has_field) continue;
        if (spec_depth >= 2) return std::nullopt;
        const std::string* value = nullptr;
        if (piece.field_name == "source")
            value = &fields.source;
        else if (piece.field_name == "session_id")
            value = &fields.session_id;
        else if (piece.field_name == "cwd")
            value = &fields.cwd;
        else
            return std::nullopt;

        std::string converted;
        if (piece.conversion.empty() || piece.conversion == "s")
            converted = *value;
        else if (piece.conversion == "r")
            converted = quoted_representation(*value, AsciiOnly::No);
        else if (piece.conversion == "a")
            converted = quoted_representation(*value, AsciiOnly::Yes);
        else
            return std::nullopt;

        std::string spec = piece.spec;
        if (piece.spec_has_placeholders) {
            std::optional<std::string> inner;
            try {
                inner = expand_pieces(parse_resume_template(piece.spec), fields, spec_depth + 1);
            } catch (const TemplateSyntaxError&) {
                return std::nullopt;
            }
            if (!inner) return std::nullopt;
            spec = std::move(*inner);
        }
        std::optional<std::string> formatted = apply_spec(converted, spec);
        if (!formatted) return std::nullopt;
        out += *formatted;
    }
    return out;
}

}  // namespace

std::vector<TemplatePiece> parse_resume_template(std::string_view text) {
    std::vector<TemplatePiece> pieces;
    std::size_t pos = 0;
    const std::size_t end = text.size();
    while (pos < end) {
        TemplatePiece piece;
        bool placeholder_follows = false;
        while (pos < end) {
            char c = text[pos++];
            if (c != '{' && c != '}') {
                piece.literal += c;
                continue;
            }
            bool at_end = pos >= end;
            if (c == '}' && (at_end || text[pos] != '}'))
                throw TemplateSyntaxError("Single '}' encountered in format string");
            if (c == '{' && at_end) throw TemplateSyntaxError("Single '{' encountered in format string");
            if (text[pos] == c) {
                piece.literal += c;
                ++pos;
                continue;
            }
            placeholder_follows = true;
            break;
        }
        if (placeholder_follows) parse_field(text, pos, piece);
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

std::optional<std::string> expand_resume_template(std::string_view text, const std::string& source,
                                                  const std::string& session_id, const std::string& cwd) {
    try {
        return expand_pieces(parse_resume_template(text), Fields{source, session_id, cwd}, 0);
    } catch (const TemplateSyntaxError&) {
        return std::nullopt;
    }
}

}  // namespace wendlow::present
