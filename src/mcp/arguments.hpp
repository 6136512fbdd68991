#pragma once
// Checking a tool's arguments against the JSON Schema of its input, for the
// small part of JSON Schema the tools use: an object of named properties of
// type "string", "integer", "number", "boolean" or "array" (of one item
// type), `required` names and no other properties.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"

namespace wendlow::mcp {

// Nullopt when `arguments` fits `schema`, else one sentence naming the first
// argument that does not fit and what it should be.
std::optional<std::string> argument_problem(const json::Json& schema, const json::Json& arguments);

// A member of checked arguments, or nullopt when it is absent.
std::optional<std::string> string_argument(const json::Json& arguments, std::string_view name);
std::optional<std::int64_t> integer_argument(const json::Json& arguments, std::string_view name);
std::optional<double> number_argument(const json::Json& arguments, std::string_view name);
std::optional<bool> boolean_argument(const json::Json& arguments, std::string_view name);
std::optional<std::vector<std::string>> string_list_argument(const json::Json& arguments,
                                                             std::string_view name);

}  // namespace wendlow::mcp
