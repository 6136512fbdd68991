#pragma once
// The reader's two roads, for the tests that hold them equal: a large text
// is counted first and then built in place; this parses any text through the
// value stack in one pass, as small texts always are.

#include <optional>
#include <string_view>

#include "json/json.hpp"

namespace wendlow::json {

// try_parse_json, always in one pass and without the size budget.
std::optional<Json> try_parse_json_in_one_pass(std::string_view text);

}  // namespace wendlow::json
