#pragma once
// The reader's two roads, for the tests that hold them equal: a large text
// is counted first and then built in place; this parses any text through the
// value stack in one pass, as small texts always are.

#include <cstddef>
#include <optional>
#include <string_view>

#include "json/json.hpp"

namespace wendlow::json {

// try_parse_json, always in one pass and without the size budget.
std::optional<Json> try_parse_json_in_one_pass(std::string_view text);

// While it lives, texts of `bytes` or more on this thread take the counted
// road, and are streamed where the caller asks for it, instead of those of
// 1 MB or more: 0 for every text, SIZE_MAX for none (each text is then read
// whole in one pass).
struct CountedFromScope {
    explicit CountedFromScope(std::size_t bytes);
    ~CountedFromScope();
    CountedFromScope(const CountedFromScope&) = delete;
    CountedFromScope& operator=(const CountedFromScope&) = delete;
    std::size_t saved;
};

}  // namespace wendlow::json
