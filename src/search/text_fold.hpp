#pragma once
// Text as the full-text index's own tokenizer ("unicode61") sees it, for the
// query's tokens and for every test of a message against them.
//
// The index folds case and removes diacritics code point by code point and
// keeps the letters and digits of every script; a query must be cut and
// folded by the same rules, or a word that is in the index cannot be asked
// for. Each code point's fold is asked of FTS5's tokenizer itself (once per
// code point and thread), so the two can never disagree.
//
// A query of ASCII text keeps the older rules (lower-casing, words of a-z, 0-9
// and "_"), so that its results stay exactly what they were: TextRules::Ascii.
// Under TextRules::Unicode a text is folded instead; its ASCII bytes are
// lower-cased as before (and "_" stays a word byte), every other code point
// becomes its folded form, nothing (a diacritic mark) or a space (a
// separator). In folded text every byte of 0x80 or above belongs to a word.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wendlow::search {

enum class TextRules { Ascii, Unicode };

// Ascii for a query of ASCII bytes only, else Unicode.
TextRules query_text_rules(std::string_view query);

// The text lower-cased (Ascii) or folded (Unicode).
std::string fold_text(std::string_view text, TextRules rules);

// The folded text, and for each of its bytes the index of the code point of
// `text` it came from.
struct FoldedText {
    std::string text;
    std::vector<std::uint32_t> source_code_point;
};
FoldedText fold_text_mapped(std::string_view text);

// Whether a byte of folded text belongs to a word.
inline bool is_folded_word_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

// The words of folded (or lower-cased, under Ascii) text, in order.
std::vector<std::string_view> folded_words(std::string_view folded, TextRules rules);

// How FTS5's tokenizer treats one code point: a separator, a mark it drops,
// or a character of a word with its folded form.
struct CodePointFold {
    enum class Kind : std::uint8_t { Separator, Dropped, Word } kind = Kind::Separator;
    char32_t folded = 0;
};
CodePointFold fold_code_point(char32_t code_point);

}  // namespace wendlow::search
