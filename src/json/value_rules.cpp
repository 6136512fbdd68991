/*
 * Decides when a JSON value counts as missing and what text a value turns into. Both rules switch
 * on the value's kind, and text_or joins them: is_blank runs first and picks the fallback, so
 * text_form sees only values that hold something.
 */
#include "json/value_rules.hpp"

#include "unicode/unicode.hpp"

namespace wendlow::json {

bool is_blank(const Json* value) {
    if (value == nullptr) return true;
    switch (value->kind) {
        case JsonKind::Null:
            return true;
        case JsonKind::Bool:
            return !value->boolean;
        // An integer of any size is zero only when its digits are; "-0" counts too.
        case JsonKind::Integer:
            return value->text.find_first_not_of("-0") == std::string::npos;
        case JsonKind::Number:
            // -0.0 compares equal to zero and is blank; NaN does not, so it counts as a value.
            return value->number == 0.0;
        case JsonKind::String:
            return value->text.empty();
        case JsonKind::Array:
            return value->items.empty();
        case JsonKind::Object:
            return value->members.empty();
    }
    return true;
}

const Json* else_value(const Json* a, const Json* b) { return is_blank(a) ? b : a; }

std::string text_form(const Json& value) {
    switch (value.kind) {
        case JsonKind::Null:
            return "";
        case JsonKind::Bool:
            return unicode::python_bool_text(value.boolean);
        // Python-style integers have no negative zero.
        case JsonKind::Integer:
            return value.text == "-0" ? "0" : value.text;
        case JsonKind::String:
            return value.text;
        case JsonKind::Number:
            return unicode::python_float_text(value.number);
        case JsonKind::Array:
        case JsonKind::Object:
            // An array ["a", 1] becomes the text ["a", 1], quotes and brackets included.
            return json::to_json_line(value);
    }
    return "";
}

std::string text_or(const Json* value, std::string_view fallback) {
    // is_blank is true for nullptr, so the pointer is dereferenced only when there is a value.
    return is_blank(value) ? std::string(fallback) : text_form(*value);
}

}  // namespace wendlow::json
