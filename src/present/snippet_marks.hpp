#pragma once
// Where the index marked matches in a snippet. Each matched token stands
// between "[" and "]"; a transcript may hold brackets of its own ("a[0]",
// "[WIP]"), so a bracketed span counts as a match only when it reads as one
// token (letters and digits, no space) that one of the matched terms begins,
// compared without case; a token with non-ASCII letters is compared folded as
// the index folds it (case, accents), so "[Ошибка]" is a match of "ошибка"
// and a bracketed word of another script that no term begins is not.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wendlow::present {

// One marked match: the byte offsets of its "[" and of its "]".
struct SnippetMark {
    std::size_t open = 0;
    std::size_t close = 0;
};

// The marked matches of a snippet, left to right, not overlapping.
std::vector<SnippetMark> snippet_marks(std::string_view snippet, const std::vector<std::string>& terms);

}  // namespace wendlow::present
