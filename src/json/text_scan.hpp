#pragma once
// Byte-level helpers of the JSON reader (see text_scan.cpp). Internal to
// models; the rest of the program uses parse_json and try_parse_json.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wendlow::json::text_scan {

// Replaces each ED A0..BF xx sequence (an encoded UTF-16 surrogate, which is
// what an escaped lone low surrogate decodes to) by U+FFFD, in place.
void replace_encoded_surrogates(char* s, std::size_t length);

// Rewrites every escaped UTF-16 surrogate without a partner into \uFFFD, in
// place; the length does not change.
void rewrite_lone_surrogates(char* text, std::size_t length);

// True when `text` is a JSON number, or NaN, Infinity or -Infinity.
bool is_json_number(std::string_view text);

// The text with every number token outside strings replaced by "0"; the
// tokens' spellings are appended to `numbers` in text order.
std::string replace_number_tokens(std::string_view text, std::vector<std::string>& numbers);

// The offset of the quote that opened the string still open at `offset`, or
// `offset` when no string is open there.
std::size_t opening_quote_before(std::string_view text, std::size_t offset);

}  // namespace wendlow::json::text_scan
