// The stored form of a word's blocks, and the scan that gathers the words of
// rows given in id order into the blocks that hold them.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/message_words_block_lists.hpp"
#include "store/message_words_internal.hpp"
#include "store/term_index.hpp"
#include "store/varints.hpp"
#include "unicode/unicode.hpp"
#include "unicode/words.hpp"

namespace wendlow::store::message_words_internal {

std::string encode_blocks(const std::vector<std::uint32_t>& blocks) {
    std::string out;
    out.reserve(blocks.size() + 4);
    std::uint32_t previous = 0;
    for (std::uint32_t block : blocks) {
        append_varint(out, block - previous);
        previous = block;
    }
    return out;
}

namespace {

bool is_word_byte(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// Collects the distinct words of rows given in ascending id order, block by
// block. Words are first gathered per block in a small table that stays in
// the cache, so the large table of the whole vocabulary is consulted once per
// distinct word of a block rather than once per word of a row.
class WordCollector {
public:
    // With `terms`, the term index is built in the same pass: every column is
    // handed to it, an ASCII one as the words this scan finds anyway.
    WordCollector(WordBlocks& words, int shift, TermIndexBuilder* terms = nullptr)
        : words_(words), shift_(shift), terms_(terms), slots_(1u << 12, 0) {}

    void add_row(std::int64_t id, std::string_view title, std::string_view cwd, std::string_view text) {
        const auto block = static_cast<std::uint32_t>(id >> shift_);
        if (block != block_) {
            flush();
            block_ = block;
        }
        if (unicode::is_ascii(title) && unicode::is_ascii(cwd) && unicode::is_ascii(text)) {
            // Lower-casing ASCII is per byte and the joining spaces end words,
            // so each field's words can be taken on their own.
            add_ascii_words(title);
            add_ascii_words(cwd);
            add_ascii_words(text);
            return;
        }
        const std::string lowered = unicode::lower_text(unicode::matching_text(title, cwd, text));
        for (std::string_view word : unicode::text_words(lowered)) add_word(word);
        if (terms_ != nullptr) {
            terms_->add_column(title);
            terms_->add_column(cwd);
            terms_->add_column(text);
        }
    }

    // Hands the words of the last block to the vocabulary.
    void flush() {
        for (const Local& local : locals_) {
            const std::string_view word(arena_.data() + local.offset, local.length);
            words_.add(word, local.hash, block_);
        }
        locals_.clear();
        arena_.clear();
        std::fill(slots_.begin(), slots_.end(), 0);
    }

private:
    struct Local {
        std::uint64_t hash;
        std::uint32_t offset;
        std::uint32_t length;
    };

    void add_ascii_words(std::string_view field) {
        char buffer[256];
        std::size_t i = 0;
        while (i < field.size()) {
            const char c = field[i];
            const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            if (!is_word_byte(static_cast<unsigned char>(lower))) {
                ++i;
                continue;
            }
            std::string long_word;
            std::size_t length = 0;
            while (i < field.size()) {
                char d = field[i];
                if (d >= 'A' && d <= 'Z') d = static_cast<char>(d - 'A' + 'a');
                if (!is_word_byte(static_cast<unsigned char>(d))) break;
                if (length < sizeof buffer) {
                    buffer[length] = d;
                } else {
                    if (long_word.empty()) long_word.assign(buffer, sizeof buffer);
                    long_word.push_back(d);
                }
                ++length;
                ++i;
            }
            const std::string_view word =
                long_word.empty() ? std::string_view(buffer, length) : std::string_view(long_word);
            add_word(word);
            if (terms_ != nullptr) terms_->add_ascii_word(word);
        }
    }

    void add_word(std::string_view word) {
        const std::uint64_t hash = word_hash(word);
        std::size_t mask = slots_.size() - 1;
        std::size_t slot = hash & mask;
        while (slots_[slot] != 0) {
            const Local& local = locals_[slots_[slot] - 1];
            if (local.hash == hash && std::string_view(arena_.data() + local.offset, local.length) == word)
                return;
            slot = (slot + 1) & mask;
        }
        locals_.push_back(
            {hash, static_cast<std::uint32_t>(arena_.size()), static_cast<std::uint32_t>(word.size())});
        arena_.append(word);
        slots_[slot] = static_cast<std::uint32_t>(locals_.size());
        if (locals_.size() * 2 > slots_.size()) grow();
    }

    void grow() {
        slots_.assign(slots_.size() * 2, 0);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = 0; i < locals_.size(); ++i) {
            std::size_t slot = locals_[i].hash & mask;
            while (slots_[slot] != 0) slot = (slot + 1) & mask;
            slots_[slot] = static_cast<std::uint32_t>(i + 1);
        }
    }

    WordBlocks& words_;
    int shift_;
    TermIndexBuilder* terms_;
    std::uint32_t block_ = 0;
    std::vector<Local> locals_;
    std::string arena_;
    std::vector<std::uint32_t> slots_;  // index + 1 into locals_, 0 when free
};

}  // namespace

void read_rows_into(sqlite::Statement& rows, WordBlocks& words, int shift, TermIndexBuilder* terms) {
    WordCollector collector(words, shift, terms);
    while (rows.step()) {
        if (terms != nullptr) {
            terms->begin_row(rows.integer(0));
            terms->set_row_group(rows.text_view(4), rows.text_view(2), rows.text_view(5));
        }
        collector.add_row(rows.integer(0), rows.text_view(1), rows.text_view(2), rows.text_view(3));
        if (terms != nullptr) {
            terms->add_column(rows.text_view(4));
            terms->add_column(rows.text_view(5));
            terms->end_row();
        }
    }
    collector.flush();
}

}  // namespace wendlow::store::message_words_internal
