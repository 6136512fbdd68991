// Byte-level scans of JSON text that the reader needs around RapidJSON: the
// rewrites that make the rare texts it refuses parseable, the repair of
// encoded surrogates in parsed strings, and error-position helpers. None of
// them parses JSON; each only tells strings from the rest.

#include "json/text_scan.hpp"

#include <cstring>

namespace wendlow::json::text_scan {

// Replaces each ED A0..BF xx sequence (an encoded UTF-16 surrogate) by U+FFFD,
// which has the same length, so the string is patched in place.
void replace_encoded_surrogates(char* s, std::size_t length) {
    char* end = s + length;
    char* p = s;
    while (p < end) {
        p = static_cast<char*>(std::memchr(p, '\xED', static_cast<std::size_t>(end - p)));
        if (p == nullptr || end - p < 3) return;
        auto second = static_cast<unsigned char>(p[1]);
        if (second >= 0xA0 && second <= 0xBF) {
            p[0] = '\xEF';
            p[1] = '\xBF';
            p[2] = '\xBD';
        }
        p += 3;
    }
}

// True when `text` is a JSON number, or NaN, Infinity or -Infinity.
bool is_json_number(std::string_view text) {
    if (text == "NaN" || text == "Infinity" || text == "-Infinity") return true;
    std::size_t i = 0;
    auto digits = [&] {
        std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i > start;
    };
    if (i < text.size() && text[i] == '-') ++i;
    if (i < text.size() && text[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == text.size();
}

// RapidJSON refuses numbers beyond the double range (an integer of more than
// about 308 digits, an exponent such as 1e400) although they are valid JSON.
// For those texts every number token outside strings is replaced by "0" and
// its spelling kept in `numbers`, in text order; the handler then reads the
// spellings back, so big integers keep their digits and huge exponents
// become infinities, as from any other number reader.
std::string replace_number_tokens(std::string_view text, std::vector<std::string>& numbers) {
    auto token_char = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
               c == '+' || c == '-';
    };
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            out.push_back(c);
            if (c == '\\' && i + 1 < text.size())
                out.push_back(text[++i]);
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        bool starts_number = c == '-' || (c >= '0' && c <= '9') || c == 'N' || c == 'I';
        if (!starts_number) {
            out.push_back(c);
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && token_char(text[end])) ++end;
        numbers.emplace_back(text.substr(i, end - i));
        out.push_back('0');
        i = end - 1;
    }
    return out;
}

// Rewrites every escaped UTF-16 surrogate that has no partner into \uFFFD.
// Pairs stay as they are. The escapes have the same length, so offsets hold.
void rewrite_lone_surrogates(char* text, std::size_t length) {
    auto hex4 = [&](std::size_t at, unsigned& out) {
        if (at + 4 > length) return false;
        unsigned v = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            char c = text[at + i];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
        }
        out = v;
        return true;
    };
    auto replace = [&](std::size_t at) { std::memcpy(text + at, "FFFD", 4); };
    bool in_string = false;
    for (std::size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (!in_string) {
            if (c == '"') in_string = true;
            continue;
        }
        if (c == '"') {
            in_string = false;
            continue;
        }
        if (c != '\\') continue;
        if (i + 1 >= length) break;
        if (text[i + 1] != 'u') {
            ++i;  // skip the escaped character, which may be a quote
            continue;
        }
        unsigned unit = 0;
        if (!hex4(i + 2, unit)) {
            ++i;
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            unsigned low = 0;
            if (i + 7 < length && text[i + 6] == '\\' && text[i + 7] == 'u' && hex4(i + 8, low) &&
                low >= 0xDC00 && low <= 0xDFFF) {
                i += 11;  // a proper pair
                continue;
            }
            replace(i + 2);
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            replace(i + 2);
        }
        i += 5;
    }
}

// The offset of the quote that opened the string still open at `offset`.
std::size_t opening_quote_before(std::string_view text, std::size_t offset) {
    std::size_t open = offset;
    bool in_string = false;
    for (std::size_t i = 0; i < offset; ++i) {
        if (!in_string) {
            if (text[i] == '"') {
                in_string = true;
                open = i;
            }
        } else if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            in_string = false;
        }
    }
    return in_string ? open : offset;
}

}  // namespace wendlow::json::text_scan
