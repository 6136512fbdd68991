#pragma once
// Scripts written without spaces between words (Chinese, Japanese, Korean,
// Thai, Lao, Khmer, Myanmar). The word tokenizer makes a whole run of their
// characters one token, so the rows that hold any are also kept in a second
// full-text table, `messages_unspaced`, whose trigram tokenizer finds any
// substring of three characters or more (and lets a LIKE scan of that table
// alone find shorter ones). Rows without such characters never enter it.

#include <string_view>

namespace wendlow::store {

inline constexpr const char* UNSPACED_TABLE = "messages_unspaced";

// Whether the code point belongs to one of those scripts.
bool is_unspaced_code_point(char32_t code_point);

// Whether the UTF-8 text holds at least one such code point. Invalid bytes
// are skipped.
bool has_unspaced_script(std::string_view utf8);

}  // namespace wendlow::store
