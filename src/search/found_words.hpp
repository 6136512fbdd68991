#pragma once
// What a typo match shows. The typo stage accepts a message for a token that
// is only a typo of one of its words; the word the message holds is what a
// reader looks for, so its snippet is cut around that word and marks it as the
// full-text stages mark theirs, and the session names it among its matched
// terms in place of the typo.

#include <string>
#include <string_view>
#include <vector>

#include "search/text_fold.hpp"

namespace wendlow::search {

// For each matched token, in order: the token itself when the lower-cased
// (folded) `matching` text contains it, else the first word that the token is
// a typo of, looked for in `text` before the rest of `matching` (title and
// cwd), so that the snippet can show it; the token when none is (which the
// typo test never gives). `matching` ends with `text`, as
// unicode::matching_text makes it.
std::vector<std::string> found_words(const std::vector<std::string>& matched, std::string_view matching,
                                     std::string_view text, TextRules rules);

// make_plain_snippet(text, words) with every word of the snippet that one of
// `words` begins (compared lower-cased or folded) between "[" and "]".
std::string make_marked_snippet(std::string_view text, const std::vector<std::string>& words,
                                std::size_t radius, TextRules rules);

}  // namespace wendlow::search
