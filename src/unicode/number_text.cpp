// Fractional numbers as text: the shortest decimal digits that read back as
// the same double (std::to_chars finds them), laid out positionally when the
// decimal exponent is moderate and as mantissa and exponent otherwise, which is
// the layout people and other tools expect from a float's repr.

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "unicode/unicode.hpp"

namespace wendlow::unicode {
namespace {

// Finite values only.
std::string shortest_repr(double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    (void)ec;  // 64 bytes always hold a double
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));

    std::string out;
    std::size_t pos = 0;
    if (sci[0] == '-') {
        out.push_back('-');
        pos = 1;
    }
    std::size_t e_at = sci.find('e');
    std::string digits;
    for (std::size_t i = pos; i < e_at; ++i)
        if (sci[i] != '.') digits.push_back(sci[i]);
    int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
    // The value is 0.DIGITS times ten to the power of `point`.
    int point = exponent + 1;
    int n = static_cast<int>(digits.size());

    if (point > -4 && point <= 16) {
        if (point <= 0) {
            out.append("0.");
            out.append(static_cast<std::size_t>(-point), '0');
            out.append(digits);
        } else if (point >= n) {
            out.append(digits);
            out.append(static_cast<std::size_t>(point - n), '0');
            out.append(".0");
        } else {
            out.append(digits, 0, static_cast<std::size_t>(point));
            out.push_back('.');
            out.append(digits, static_cast<std::size_t>(point), std::string::npos);
        }
        return out;
    }
    out.push_back(digits[0]);
    if (n > 1) {
        out.push_back('.');
        out.append(digits, 1, std::string::npos);
    }
    int e = point - 1;
    out.push_back('e');
    out.push_back(e < 0 ? '-' : '+');
    int magnitude = std::abs(e);
    if (magnitude < 10) out.push_back('0');
    out.append(std::to_string(magnitude));
    return out;
}

}  // namespace

std::string format_double(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    return shortest_repr(value);
}

std::string python_bool_text(bool value) { return value ? "True" : "False"; }

std::string python_float_text(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return format_double(value);
}

}  // namespace wendlow::unicode
