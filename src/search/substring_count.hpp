#pragma once
// Counting a needle's occurrences in a text, for the substring matches of
// scripts written without spaces: every row of that table may be read for a
// query of two characters, so the count is the scan's inner loop.

#include <cstddef>
#include <string_view>

namespace wendlow::search {

// The first occurrence of `needle` in `text` at or after byte `from`, or npos;
// the same answer as std::string_view::find.
std::size_t find_substring(std::string_view text, std::string_view needle, std::size_t from);

// Occurrences that do not overlap, counted from the first ("哈哈" is once in
// "哈哈哈"); 0 for an empty needle.
std::size_t count_substrings(std::string_view text, std::string_view needle);

}  // namespace wendlow::search
