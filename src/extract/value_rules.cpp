#include "extract/value_rules.hpp"

#include <cctype>

#include "unicode/unicode.hpp"

namespace wendlow::extract {

using json::Json;
using json::JsonKind;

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
            return json::to_json_line(value);
    }
    return "";
}

std::string text_or(const Json* value, std::string_view fallback) {
    return is_blank(value) ? std::string(fallback) : text_form(*value);
}

namespace {

bool is_separator(char c, paths::PathStyle style) { return c == '/' || (style == paths::PathStyle::Windows && c == '\\'); }

// Length of the part of a Windows path that is its anchor: "C:", "C:\",
// "\\server\share\" or a leading separator. Components start after it.
std::size_t windows_anchor_length(std::string_view path) {
    auto sep = [](char c) { return c == '/' || c == '\\'; };
    if (path.size() >= 2 && sep(path[0]) && sep(path[1])) {
        // \\server\share: the anchor runs to the end of the share name.
        std::size_t i = 2;
        for (int part = 0; part < 2; ++part) {
            while (i < path.size() && !sep(path[i])) ++i;
            if (part == 0 && i < path.size()) ++i;
        }
        return i;
    }
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) return 2;
    return 0;
}

// The last non-empty component that is not ".", or "" for a root.
std::string last_component(std::string_view path, paths::PathStyle style) {
    if (style == paths::PathStyle::Windows) path.remove_prefix(windows_anchor_length(path));
    for (;;) {
        while (!path.empty() && is_separator(path.back(), style)) path.remove_suffix(1);
        std::size_t start = path.size();
        while (start > 0 && !is_separator(path[start - 1], style)) --start;
        std::string_view name = path.substr(start);
        // "a/." names a: a "." component is no component of its own.
        if (name == "." && start > 0) {
            path = path.substr(0, start);
            continue;
        }
        if (name == ".") return "";
        return std::string(name);
    }
}

}  // namespace

std::string file_stem(std::string_view path, paths::PathStyle style) {
    std::string name = last_component(path, style);
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

std::string cwd_folder_name(std::string_view cwd, paths::PathStyle style) { return last_component(cwd, style); }

std::string stem_line_id(std::string_view stem, std::int64_t line) {
    std::string id(stem);
    id += ':';
    id += std::to_string(line);
    return id;
}

}  // namespace wendlow::extract
