#pragma once
// The id an adapter gives a message whose store names none.

#include <cstdint>
#include <string>
#include <string_view>

namespace wendlow::extract {

// "{file stem}:{line}", the id of a message whose store gives none.
std::string stem_line_id(std::string_view stem, std::int64_t line);

}  // namespace wendlow::extract
