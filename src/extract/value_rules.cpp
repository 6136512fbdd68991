/*
 * Builds fallback message ids by plain concatenation, so equal inputs give equal ids.
 */
#include "extract/value_rules.hpp"

namespace wendlow::extract {

std::string stem_line_id(std::string_view stem, std::int64_t line) {
    std::string id(stem);
    id += ':';
    id += std::to_string(line);
    return id;
}

}  // namespace wendlow::extract
