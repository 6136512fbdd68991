// The two JSON output forms: the one-line form of every command's JSON output
// (non-ASCII as is), and the ASCII-only form with sorted keys used for the
// metadata column and the profile file.

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::json {
namespace {

constexpr char HEX[] = "0123456789abcdef";

void append_u_escape(std::string& out, unsigned unit) {
    char esc[6] = {
        '\\', 'u', HEX[(unit >> 12) & 0xF], HEX[(unit >> 8) & 0xF], HEX[(unit >> 4) & 0xF], HEX[unit & 0xF]};
    out.append(esc, 6);
}

// The escape of an ASCII byte that JSON requires or that reads better short,
// or nullptr when the byte stands for itself.
const char* short_escape(unsigned char c) {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        default:
            return nullptr;
    }
}

// Strings are written as given; only the ASCII characters JSON cannot hold
// bare are escaped. Text that is not valid UTF-8 is repaired first so that
// every output line is valid UTF-8.
void append_quoted(std::string& out, std::string_view text) {
    // Declared outside the if because text may become a view of it and is read until the end of
    // the function.
    std::string repaired;
    if (!unicode::is_valid_utf8(text)) {
        repaired = unicode::decode_utf8_lossy(text);
        text = repaired;
    }
    out.push_back('"');
    // Bytes that need no escape are copied in runs rather than one by one. run_start is the first
    // byte not yet written; for a"b the run a is copied, then the escape, and the run after the
    // loop adds b.
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // Bytes from 0x80 up pass this test, so multi-byte characters are copied whole.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + run_start, i - run_start);
        if (const char* esc = short_escape(c))
            out.append(esc);
        else
            append_u_escape(out, c);
        // The escaped byte itself must be left out of the next run.
        run_start = i + 1;
    }
    out.append(text.data() + run_start, text.size() - run_start);
    out.push_back('"');
}

// Every character outside printable ASCII becomes an escape, those beyond
// U+FFFF as a UTF-16 surrogate pair.
void append_ascii_quoted(std::string& out, std::string_view text) {
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto c = static_cast<unsigned char>(text[pos]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out.push_back(static_cast<char>(c));
            ++pos;
            continue;
        }
        // Has a result only for a few ASCII bytes, so other control characters, 0x7F and every
        // multi-byte character fall through to the code point path.
        if (const char* esc = short_escape(c)) {
            out.append(esc);
            ++pos;
            continue;
        }
        // This call has to move pos past the character, since nothing else on this path does and
        // the loop would not end.
        char32_t cp = unicode::next_code_point(text, pos);
        if (cp >= 0x10000) {
            char32_t v = cp - 0x10000;
            append_u_escape(out, 0xD800 + static_cast<unsigned>(v >> 10));
            append_u_escape(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
        } else {
            append_u_escape(out, static_cast<unsigned>(cp));
        }
    }
    out.push_back('"');
}

// Integers are written from their text, so digits beyond the precision of a double survive.
void append_number(std::string& out, const Json& value) {
    if (value.kind == JsonKind::Integer)
        out.append(value.text);
    else
        out.append(unicode::format_double(value.number));
}

// Recurses into arrays and objects and appends to one shared buffer, so nested values need no
// strings of their own. Members keep their stored order, and the separators carry a space: {"b":
// 1, "a": [2, 3]}.
void append_line(std::string& out, const Json& value) {
    switch (value.kind) {
        case JsonKind::Null:
            out.append("null");
            return;
        case JsonKind::Bool:
            out.append(value.boolean ? "true" : "false");
            return;
        case JsonKind::Integer:
        case JsonKind::Number:
            append_number(out, value);
            return;
        case JsonKind::String:
            append_quoted(out, value.text);
            return;
        case JsonKind::Array: {
            out.push_back('[');
            bool first = true;
            for (const auto& item : value.items) {
                if (!first) out.append(", ");
                first = false;
                append_line(out, item);
            }
            out.push_back(']');
            return;
        }
        case JsonKind::Object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [name, member] : value.members) {
                if (!first) out.append(", ");
                first = false;
                append_quoted(out, name);
                out.append(": ");
                append_line(out, member);
            }
            out.push_back('}');
            return;
        }
    }
}

// Starts a new line with indent times level spaces; an indent of 2 at level 2 gives four.
void newline_indent(std::string& out, int indent, int level) {
    out.push_back('\n');
    out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(level), ' ');
}

// An indent of 0 keeps everything on one line, with ", " between entries; a positive one puts each
// entry on its own line. With indent 2, the members b = 1 and a = [] give a line with {, then "a":
// [] and "b": 1 indented by two spaces, then } on its own line.
void append_ascii_sorted(std::string& out, const Json& value, int indent, int level) {
    switch (value.kind) {
        case JsonKind::Null:
        case JsonKind::Bool:
        case JsonKind::Integer:
        case JsonKind::Number:
            // These kinds have the same spelling in both forms. Strings must not take this path,
            // as append_line would leave non-ASCII characters in the output.
            append_line(out, value);
            return;
        case JsonKind::String:
            append_ascii_quoted(out, value.text);
            return;
        case JsonKind::Array: {
            // Without this case an indented empty array would be split over two lines.
            if (value.items.empty()) {
                out.append("[]");
                return;
            }
            out.push_back('[');
            bool first = true;
            for (const auto& item : value.items) {
                // When indenting, the line break follows the comma directly, so no line ends in a
                // space.
                if (!first) out.append(indent > 0 ? "," : ", ");
                first = false;
                if (indent > 0) newline_indent(out, indent, level + 1);
                append_ascii_sorted(out, item, indent, level + 1);
            }
            // The closing bracket lines up with the line the array began on, one level less than
            // its items.
            if (indent > 0) newline_indent(out, indent, level);
            out.push_back(']');
            return;
        }
        case JsonKind::Object: {
            if (value.members.empty()) {
                out.append("{}");
                return;
            }
            // Byte order of UTF-8 is code point order, which is the order wanted.
            std::vector<const std::pair<std::string, Json>*> sorted;
            sorted.reserve(value.members.size());
            // Sorting pointers leaves the const value in its own order and avoids copying whole
            // subtrees. They stay valid because members is not changed while they are in use.
            for (const auto& member : value.members) sorted.push_back(&member);
            std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
            out.push_back('{');
            bool first = true;
            for (const auto* member : sorted) {
                if (!first) out.append(indent > 0 ? "," : ", ");
                first = false;
                if (indent > 0) newline_indent(out, indent, level + 1);
                append_ascii_quoted(out, member->first);
                out.append(": ");
                append_ascii_sorted(out, member->second, indent, level + 1);
            }
            if (indent > 0) newline_indent(out, indent, level);
            out.push_back('}');
            return;
        }
    }
}

}  // namespace

void append_json_line(std::string& out, const Json& value) { append_line(out, value); }

std::string to_json_line(const Json& value) {
    std::string out;
    append_line(out, value);
    return out;
}

// A negative indent is treated as 0, which also keeps the conversion to size_t in newline_indent
// from producing a huge count.
std::string to_ascii_sorted_json(const Json& value, int indent) {
    std::string out;
    append_ascii_sorted(out, value, std::max(indent, 0), 0);
    return out;
}

std::string json_quote(std::string_view text) {
    std::string out;
    // Room for the text and its two quotes; escapes may still make the string grow.
    out.reserve(text.size() + 2);
    append_quoted(out, text);
    return out;
}

}  // namespace wendlow::json
