/*
 * Copies a timestamp from left to right, putting a zero before each one-digit field. The helpers
 * share a read position, the growing copy and a flag that records whether a zero was added. A
 * field that does not fit ends the walk with nullopt, and so does a text that needed no zero, so a
 * caller gets a string only when it differs from the input.
 */
#include "dates/padded_time.hpp"

namespace wendlow::dates {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Appends a field of one or two digits at `pos` as two; false when there is
// no such field.
bool copy_field(std::string_view stamp, std::size_t& pos, std::string& out, bool& padded) {
    // The whole run of digits is counted first, so "123" is refused rather than read as "12" with
    // a "3" left over.
    std::size_t digits = 0;
    while (pos + digits < stamp.size() && is_digit(stamp[pos + digits])) ++digits;
    if (digits == 0 || digits > 2) return false;
    if (digits == 1) {
        out += '0';
        padded = true;
    }
    out.append(stamp.substr(pos, digits));
    pos += digits;
    return true;
}

// On a mismatch neither the position nor the copy changes, so it can also test for an optional
// character.
bool take(std::string_view stamp, std::size_t& pos, char wanted, std::string& out) {
    if (pos >= stamp.size() || stamp[pos] != wanted) return false;
    out += wanted;
    ++pos;
    return true;
}

}  // namespace

std::optional<std::string> zero_padded_iso_time(std::string_view stamp) {
    // The shortest date, such as "2024-1-5", has 8 characters.
    if (stamp.size() < 8) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!is_digit(stamp[i])) return std::nullopt;
    }
    std::string out(stamp.substr(0, 4));
    std::size_t pos = 4;
    bool padded = false;
    if (!take(stamp, pos, '-', out) || !copy_field(stamp, pos, out, padded) || !take(stamp, pos, '-', out) ||
        !copy_field(stamp, pos, out, padded))
        return std::nullopt;
    if (pos < stamp.size() && (stamp[pos] == 'T' || stamp[pos] == 't' || stamp[pos] == ' ')) {
        out += stamp[pos++];
        if (!copy_field(stamp, pos, out, padded) || !take(stamp, pos, ':', out) ||
            !copy_field(stamp, pos, out, padded))
            return std::nullopt;
        // Seconds may be missing, but a colon must be followed by a valid field.
        if (take(stamp, pos, ':', out) && !copy_field(stamp, pos, out, padded)) return std::nullopt;
        if (pos < stamp.size() && stamp[pos] == '.') {
            // Fraction digits are copied unpadded: a zero in front would turn .5 into .05.
            out += stamp[pos++];
            while (pos < stamp.size() && is_digit(stamp[pos])) out += stamp[pos++];
        }
        // Only the zone's hour is padded; in "+5:30" the ":30" is copied with the rest below.
        if (pos < stamp.size() && (stamp[pos] == '+' || stamp[pos] == '-')) {
            out += stamp[pos++];
            if (!copy_field(stamp, pos, out, padded)) return std::nullopt;
        }
    }
    out.append(stamp.substr(pos));
    if (!padded) return std::nullopt;
    return out;
}

}  // namespace wendlow::dates
