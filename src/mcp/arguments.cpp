// Tool arguments: the schema check and typed access to checked values.

#include "mcp/arguments.hpp"

#include <cmath>

namespace wendlow::mcp {

namespace {

using json::Json;

// A whole number within 64 bits, written as an integer or as a fraction-less
// number (some clients send 10.0 for 10).
std::optional<std::int64_t> whole_number(const Json& value) {
    // An integer outside 64 bits gives nullopt here, even though its digits are well formed.
    if (value.is_integer()) return value.as_int64();
    // The limit lies below 2^63, about 9.22e18, because converting a double outside the range of
    // the integer type is undefined. The finite test is needed since infinity equals its own
    // trunc. So 10.0 gives 10, while 10.5 and 1e19 give nullopt.
    if (value.is_float() && std::isfinite(value.number) && std::trunc(value.number) == value.number &&
        std::fabs(value.number) < 9.0e18)
        return static_cast<std::int64_t>(value.number);
    return std::nullopt;
}

// A type name not listed here accepts every value.
bool fits_type(const Json& value, const std::string& type, const Json* items) {
    if (type == "string") return value.is_string();
    if (type == "integer") return whole_number(value).has_value();
    // An integer with hundreds of digits has an infinite double, so the finite test refuses it
    // too.
    if (type == "number") return value.is_number() && value.as_double() && std::isfinite(*value.as_double());
    if (type == "boolean") return value.is_bool();
    if (type == "array") {
        if (!value.is_array()) return false;
        const Json* item_type = items ? items->find("type") : nullptr;
        // Without a declared item type, an array may hold anything.
        if (item_type == nullptr || !item_type->is_string()) return true;
        for (const Json& item : value.items) {
            // Items get no item schema of their own, so an array within an array is checked only
            // for being an array.
            if (!fits_type(item, item_type->text, nullptr)) return false;
        }
        return true;
    }
    return true;
}

// Completes the sentence "Argument ... must be" in argument_problem, so each phrase brings its own
// article.
std::string type_phrase(const std::string& type, const Json* items) {
    if (type == "string") return "a string";
    if (type == "integer") return "an integer";
    if (type == "number") return "a number";
    if (type == "boolean") return "true or false";
    if (type == "array") {
        const Json* item_type = items ? items->find("type") : nullptr;
        if (item_type && item_type->is_string() && item_type->text == "string") return "an array of strings";
        return "an array";
    }
    return "a " + type;
}

}  // namespace

// Stops at the first problem. The given arguments are checked in their own order before the
// required names, so an unknown or ill-typed argument is reported ahead of a missing one.
std::optional<std::string> argument_problem(const Json& schema, const Json& arguments) {
    if (!arguments.is_object()) return "The arguments must be a JSON object.";
    const Json* properties = schema.find("properties");
    for (const auto& [name, value] : arguments.members) {
        const Json* property = properties ? properties->find(name) : nullptr;
        if (property == nullptr) {
            // The message lists the accepted names in schema order, so that the caller can correct
            // a misspelled one.
            std::string known;
            if (properties) {
                for (const auto& [known_name, unused] : properties->members) {
                    known += known.empty() ? "" : ", ";
                    known += known_name;
                }
            }
            return "Unknown argument \"" + name + "\"; this tool takes " +
                   (known.empty() ? std::string("no arguments") : known) + ".";
        }
        const Json* type = property->find("type");
        // A property without a type string is known but takes any value.
        if (type == nullptr || !type->is_string()) continue;
        const Json* items = property->find("items");
        if (!fits_type(value, type->text, items))
            return "Argument \"" + name + "\" must be " + type_phrase(type->text, items) + ".";
    }
    if (const Json* required = schema.find("required")) {
        for (const Json& name : required->items) {
            if (!arguments.contains(name.text)) return "Missing required argument \"" + name.text + "\".";
        }
    }
    return std::nullopt;
}

// Like the other getters, this gives nullopt both for an absent member and for one of the wrong
// kind, so the two can be told apart only by running argument_problem first.
std::optional<std::string> string_argument(const Json& arguments, std::string_view name) {
    const Json* value = arguments.find(name);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->text;
}

std::optional<std::int64_t> integer_argument(const Json& arguments, std::string_view name) {
    const Json* value = arguments.find(name);
    if (value == nullptr) return std::nullopt;
    // Uses the same conversion as the check, so an argument sent as 10.0 passes there and arrives
    // here as 10.
    return whole_number(*value);
}

std::optional<double> number_argument(const Json& arguments, std::string_view name) {
    const Json* value = arguments.find(name);
    // as_double would also turn true into 1.0, so the kind is tested first.
    if (value == nullptr || !value->is_number()) return std::nullopt;
    return value->as_double();
}

std::optional<bool> boolean_argument(const Json& arguments, std::string_view name) {
    const Json* value = arguments.find(name);
    if (value == nullptr || !value->is_bool()) return std::nullopt;
    return value->boolean;
}

std::optional<std::vector<std::string>> string_list_argument(const Json& arguments, std::string_view name) {
    const Json* value = arguments.find(name);
    if (value == nullptr || !value->is_array()) return std::nullopt;
    std::vector<std::string> list;
    // Takes text without looking at the item's kind; it relies on a schema that declares the items
    // as strings.
    for (const Json& item : value->items) list.push_back(item.text);
    return list;
}

}  // namespace wendlow::mcp
