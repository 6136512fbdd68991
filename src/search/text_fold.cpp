/*
 * Turns text into the form the full-text tokenizer compares, and cuts it into words. ASCII bytes
 * are lower-cased directly; any other code point is looked up in a per-thread cache, which asks
 * the tokenizer on a miss. One loop serves both the plain and the mapped fold, differing only in
 * the callback that receives the byte counts. Word cutting expects text already folded under the
 * same rules.
 */
#include "search/text_fold.hpp"

#include <memory>
#include <unordered_map>

#include "sqlite/connection.hpp"
#include "store/fts_tokens.hpp"
#include "unicode/unicode.hpp"
#include "unicode/words.hpp"

namespace wendlow::search {

namespace {

// The tokenizer answers for one code point between two "a"s: one token
// "a<fold>a" when it belongs to a word (the fold empty for a dropped mark),
// two tokens "a" when it separates them.
CodePointFold ask_tokenizer(store::FtsTokenizer& tokenizer, char32_t code_point) {
    std::string probe = "a";
    unicode::append_utf8(probe, code_point);
    probe += 'a';
    std::vector<std::string> tokens;
    tokenizer.for_each_token_from_fts5(probe,
                                       [&tokens](std::string_view token) { tokens.emplace_back(token); });
    // Two tokens mean the code point split the probe, and the default result is Separator. The
    // size check also keeps the subtraction below from wrapping.
    if (tokens.size() != 1 || tokens[0].size() < 2) return {};
    // Cuts off the two probe letters: "aea" leaves "e", while "aa" leaves nothing, so the mark was
    // dropped.
    const std::string_view middle = std::string_view(tokens[0]).substr(1, tokens[0].size() - 2);
    if (middle.empty()) return {CodePointFold::Kind::Dropped, 0};
    std::size_t pos = 0;
    return {CodePointFold::Kind::Word, unicode::next_code_point(middle, pos)};
}

// One private in-memory connection per thread (the picker searches on a
// thread of its own), and the answers so far: a table for the first plane,
// where nearly all text lies, a map past it.
struct FoldCache {
    sqlite::Database db{":memory:", sqlite::OpenMode::ReadWriteCreate};
    // Must stay declared after `db`: it is built from the connection and has to be destroyed
    // before it.
    store::FtsTokenizer tokenizer{db};
    std::vector<CodePointFold> plane0 = std::vector<CodePointFold>(0x10000);
    // Kept apart from `plane0` because a default entry there already reads as a valid Separator
    // answer.
    std::vector<bool> known = std::vector<bool>(0x10000, false);
    std::unordered_map<char32_t, CodePointFold> beyond;

    CodePointFold fold(char32_t code_point) {
        if (code_point < 0x10000) {
            if (!known[code_point]) {
                plane0[code_point] = ask_tokenizer(tokenizer, code_point);
                // Set only after the answer is stored, so a throw from the tokenizer leaves the
                // code point to be asked again.
                known[code_point] = true;
            }
            return plane0[code_point];
        }
        auto it = beyond.find(code_point);
        if (it == beyond.end()) it = beyond.emplace(code_point, ask_tokenizer(tokenizer, code_point)).first;
        return it->second;
    }
};

FoldCache& fold_cache() {
    thread_local std::unique_ptr<FoldCache> cache = std::make_unique<FoldCache>();
    return *cache;
}

// `on_byte` runs once per code point, not per byte, with the code point's index and the number of
// bytes it added to `out`, which is 0 for a dropped mark.
template <typename OnByte>
void fold_into(std::string_view text, std::string& out, OnByte&& on_byte) {
    FoldCache& cache = fold_cache();
    std::uint32_t index = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            // ASCII punctuation is kept as it is; only separators past ASCII become a space.
            out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
            on_byte(index, 1);
            ++pos;
        } else {
            const char32_t code_point = unicode::next_code_point(text, pos);
            const CodePointFold fold = cache.fold(code_point);
            const std::size_t before = out.size();
            if (fold.kind == CodePointFold::Kind::Separator) out += ' ';
            if (fold.kind == CodePointFold::Kind::Word) unicode::append_utf8(out, fold.folded);
            on_byte(index, out.size() - before);
        }
        ++index;
    }
}

}  // namespace

TextRules query_text_rules(std::string_view query) {
    return unicode::is_ascii(query) ? TextRules::Ascii : TextRules::Unicode;
}

CodePointFold fold_code_point(char32_t code_point) { return fold_cache().fold(code_point); }

std::string fold_text(std::string_view text, TextRules rules) {
    // ASCII text takes this path under either rule set, so it never opens the thread's connection.
    if (rules == TextRules::Ascii || unicode::is_ascii(text)) return unicode::lower_text(text);
    std::string out;
    out.reserve(text.size());
    fold_into(text, out, [](std::uint32_t, std::size_t) {});
    return out;
}

FoldedText fold_text_mapped(std::string_view text) {
    FoldedText folded;
    folded.text.reserve(text.size());
    folded.source_code_point.reserve(text.size());
    fold_into(text, folded.text, [&folded](std::uint32_t index, std::size_t bytes) {
        // Repeats the index once per output byte, keeping both members the same length: "e",
        // U+0301, "x" folds to "ex" with sources 0 and 2.
        folded.source_code_point.insert(folded.source_code_point.end(), bytes, index);
    });
    return folded;
}

std::vector<std::string_view> folded_words(std::string_view folded, TextRules rules) {
    if (rules == TextRules::Ascii) return unicode::text_words(folded);
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < folded.size()) {
        if (!is_folded_word_byte(static_cast<unsigned char>(folded[i]))) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < folded.size() && is_folded_word_byte(static_cast<unsigned char>(folded[i]))) ++i;
        // A view into the caller's buffer, which must outlive the result.
        words.push_back(folded.substr(start, i - start));
    }
    return words;
}

}  // namespace wendlow::search
