/*
 * Builds, edits, reads and compares JSON values kept in one struct, where kind tells which of the
 * other fields counts. The factories start from a default Json and fill just the fields of their
 * kind. An integer carries both its decimal text, which as_int64 and comparison read, and a
 * double, which as_double returns. Object members stay in a vector in insertion order, and set
 * goes through find so that a name it already finds is overwritten.
 */
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "json/json.hpp"

namespace wendlow::json {

Json Json::boolean_value(bool b) {
    Json j;
    j.kind = JsonKind::Bool;
    j.boolean = b;
    return j;
}

Json Json::integer(std::int64_t i) {
    Json j;
    j.kind = JsonKind::Integer;
    j.number = static_cast<double>(i);
    j.text = std::to_string(i);
    return j;
}

// The digits are kept unchecked and at any length, while number is only the nearest double:
// 9007199254740993 keeps its exact text but gets the number 9007199254740992. The conversion must
// come before the move empties the argument.
Json Json::integer_text(std::string decimal_digits) {
    Json j;
    j.kind = JsonKind::Integer;
    j.number = std::strtod(decimal_digits.c_str(), nullptr);
    j.text = std::move(decimal_digits);
    return j;
}

Json Json::number_value(double d) {
    Json j;
    j.kind = JsonKind::Number;
    j.number = d;
    return j;
}

Json Json::string(std::string s) {
    Json j;
    j.kind = JsonKind::String;
    j.text = std::move(s);
    return j;
}

Json Json::array(std::vector<Json> values) {
    Json j;
    j.kind = JsonKind::Array;
    j.items = std::move(values);
    return j;
}

Json Json::object() {
    Json j;
    j.kind = JsonKind::Object;
    return j;
}

// A linear scan, so with duplicate names the first one wins.
const Json* Json::find(std::string_view name) const {
    if (kind != JsonKind::Object) return nullptr;
    for (const auto& [key, value] : members)
        if (key == name) return &value;
    return nullptr;
}

Json* Json::find(std::string_view name) {
    return const_cast<Json*>(static_cast<const Json*>(this)->find(name));
}

Json& Json::set(std::string name, Json value) {
    if (Json* existing = find(name)) {
        *existing = std::move(value);
        return *existing;
    }
    // Growing the vector may move its elements, so references and pointers got earlier from set or
    // find do not outlive this.
    members.emplace_back(std::move(name), std::move(value));
    return members.back().second;
}

Json& Json::push(Json value) {
    items.push_back(std::move(value));
    return items.back();
}

std::optional<std::int64_t> Json::as_int64() const {
    if (kind != JsonKind::Integer) return std::nullopt;
    // strtoll reports overflow only through errno, which it never clears itself.
    // "9223372036854775808" thus gives nullopt, as do empty text and trailing characters.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE || end == text.c_str() || *end != '\0') return std::nullopt;
    return static_cast<std::int64_t>(v);
}

std::optional<double> Json::as_double() const {
    switch (kind) {
        case JsonKind::Integer:
        case JsonKind::Number:
            return number;
        case JsonKind::Bool:
            return boolean ? 1.0 : 0.0;
        default:
            return std::nullopt;
    }
}

bool Json::operator==(const Json& other) const {
    if (kind != other.kind) return false;
    switch (kind) {
        case JsonKind::Null:
            return true;
        case JsonKind::Bool:
            return boolean == other.boolean;
        case JsonKind::Integer:
        case JsonKind::String:
            return text == other.text;
        case JsonKind::Number:
            // NaN differs from itself, so it needs its own test for a copied value to equal its
            // source.
            return number == other.number || (std::isnan(number) && std::isnan(other.number));
        case JsonKind::Array:
            return items == other.items;
        case JsonKind::Object:
            return members == other.members;
    }
    return false;
}

}  // namespace wendlow::json
