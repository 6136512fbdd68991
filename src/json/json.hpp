#pragma once
// One JSON value type for the whole program: what the readers produce, what the
// adapters inspect and what every JSON output is built from.
//
// Objects keep their members in text order; a repeated member name keeps the
// last value at the position of the first. Integers of any size keep their exact
// decimal text. NaN, Infinity and -Infinity are fractional numbers.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wendlow::json {

enum class JsonKind { Null, Bool, Integer, Number, String, Array, Object };

struct Json {
    JsonKind kind = JsonKind::Null;
    bool boolean = false;
    // Number: the value. Integer: the nearest double (the exact value is `text`).
    double number = 0.0;
    // String: its contents (UTF-8). Integer: its decimal text, "-" for negatives.
    std::string text;
    std::vector<Json> items;                            // Array
    std::vector<std::pair<std::string, Json>> members;  // Object, names unique

    static Json null() { return {}; }
    static Json boolean_value(bool b);
    static Json integer(std::int64_t i);
    static Json integer_text(std::string decimal_digits);  // exact big integer
    static Json number_value(double d);
    static Json string(std::string s);
    static Json array(std::vector<Json> values = {});
    static Json object();

    bool is_null() const { return kind == JsonKind::Null; }
    bool is_bool() const { return kind == JsonKind::Bool; }
    bool is_integer() const { return kind == JsonKind::Integer; }
    bool is_float() const { return kind == JsonKind::Number; }
    bool is_number() const { return kind == JsonKind::Integer || kind == JsonKind::Number; }
    bool is_string() const { return kind == JsonKind::String; }
    bool is_array() const { return kind == JsonKind::Array; }
    bool is_object() const { return kind == JsonKind::Object; }

    // Object member by name, or nullptr when absent (or when this is no object).
    const Json* find(std::string_view name) const;
    Json* find(std::string_view name);
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    // Sets a member: replaces the value in place when the name exists, else appends.
    Json& set(std::string name, Json value);
    // Appends to an array.
    Json& push(Json value);

    // The integer value when it fits in 64 bits.
    std::optional<std::int64_t> as_int64() const;
    // Number value of an Integer, Number or Bool (true = 1), else nullopt.
    std::optional<double> as_double() const;

    bool operator==(const Json& other) const;
};

// A syntax error of parse_json: 1-based line and column (in code points) of the
// place where parsing failed. what() is the full message, such as
// "Expecting value: line 1 column 5 (char 4)"; `description` is its first part
// alone ("Expecting value"), for messages that place line and column themselves.
struct JsonSyntaxError : std::runtime_error {
    JsonSyntaxError(std::size_t line_, std::size_t column_, const std::string& what_)
        : std::runtime_error(what_), line(line_), column(column_) {}
    std::size_t line;
    std::size_t column;
    std::string description;
};

// Parses exactly one JSON value (surrounding whitespace allowed, trailing text is
// an error). Throws JsonSyntaxError. An escaped lone surrogate becomes U+FFFD.
Json parse_json(std::string_view text);
// Same, but answers nullopt instead of throwing; the fast path of the JSONL reader.
std::optional<Json> try_parse_json(std::string_view text);
// Same, for a text the caller gives up: a large one is parsed in its own
// buffer instead of a copy.
std::optional<Json> try_parse_json_owned(std::string&& text);
// try_parse_json_owned for a document whose bulk is one array member of its
// root object, such as a session's "messages": the items of that array may
// be handed to `on_item`, in order, while the text is read, each built on
// its own, so that the document never stands in memory whole. What comes
// back holds the rest; its member's array holds every item that was not
// handed out (all of them when the text was small, the name stood at the top
// more than once, or the member is no array), so a caller that takes the
// handed-out items and then the array's sees each item once, in order. Items
// may have been handed out before a syntax error gives nullopt.
std::optional<Json> try_parse_json_streaming(std::string&& text, std::string_view array_name,
                                             const std::function<void(Json&&)>& on_item);
// The same for a document that is itself the array, such as a list of
// messages: a root array's items are handed out, and what comes back is the
// array of those that were not. A root object instead streams its member
// `array_name`, as above (none when the name is empty).
std::optional<Json> try_parse_json_streaming_array(std::string&& text, std::string_view array_name,
                                                   const std::function<void(Json&&)>& on_item);

// The program's output form: one line, ", " between items, ": " after keys,
// non-ASCII as is, integers in decimal, other numbers shortest round-trip with a
// point or an exponent (100.0, 1e+16), NaN/Infinity/-Infinity as such.
std::string to_json_line(const Json& value);
void append_json_line(std::string& out, const Json& value);

// ASCII-only form with object keys sorted by code point at every level; every
// non-ASCII character as \uXXXX (surrogate pairs beyond U+FFFF). With indent 0
// the value is written on one line with ", " and ": " (the metadata column);
// with indent > 0 each item stands on its own line, indented by that many spaces
// per level, items ending in "," and keys followed by ": " (the profile file).
std::string to_ascii_sorted_json(const Json& value, int indent = 0);

// A JSON string literal (with quotes) of a UTF-8 text, non-ASCII as is.
std::string json_quote(std::string_view text);

}  // namespace wendlow::json
