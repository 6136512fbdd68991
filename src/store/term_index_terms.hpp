#pragma once
// The listed terms as a table that every token of a row is looked up in, the
// count of one row's tokens against it, and the choice of the terms to list.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sqlite/connection.hpp"
#include "store/fts_tokens.hpp"

namespace wendlow::store::term_index_internal {

// Terms are hashed and compared eight bytes at a time, zero-padded: counting
// a row's listed terms is nearly the whole cost of a build, well over a hundred
// million tokens at a million messages.
inline constexpr std::size_t PADDED_WORDS = 4;  // tokens of up to 32 bytes take the short path

inline std::uint64_t mix_word(std::uint64_t h, std::uint64_t word) {
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 32);
}

// The high bits are folded down at the end, since the table takes the low ones.
inline std::uint64_t finish_hash(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 29);
}

inline std::uint64_t padded_hash(const std::uint64_t* words, std::size_t length) {
    std::uint64_t h = length * 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < (length + 7) / 8; ++i) h = mix_word(h, words[i]);
    return finish_hash(h);
}

// The same hash for a term of any length.
inline std::uint64_t term_hash(std::string_view term) {
    std::uint64_t h = term.size() * 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < term.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, term.data() + i, std::min<std::size_t>(8, term.size() - i));
        h = mix_word(h, word);
    }
    return finish_hash(h);
}

// The listed terms, numbered in the order given; a small open-addressing
// table, because every token of every row is looked up in it. A slot holds
// the hash, the length and the first eight bytes, so that a lookup of a term
// of up to eight bytes, nearly every one, reads a single cache line.
class TermTable {
public:
    explicit TermTable(std::vector<std::string> terms) : terms_(std::move(terms)) {
        std::size_t size = 16;
        while (size < terms_.size() * 2) size *= 2;
        slots_.assign(size, Slot{});
        padded_.assign(terms_.size() * PADDED_WORDS, 0);
        for (std::size_t i = 0; i < terms_.size(); ++i) {
            const std::string& term = terms_[i];
            if (term.size() <= PADDED_WORDS * 8)
                std::memcpy(padded_.data() + i * PADDED_WORDS, term.data(), term.size());
            Slot slot_value;
            slot_value.hash = term_hash(term);
            std::memcpy(&slot_value.first_word, term.data(), std::min<std::size_t>(8, term.size()));
            slot_value.length = static_cast<std::uint32_t>(std::min<std::size_t>(term.size(), UINT32_MAX));
            slot_value.index = static_cast<std::int32_t>(i);
            std::size_t slot = slot_value.hash & (slots_.size() - 1);
            while (slots_[slot].index >= 0) slot = (slot + 1) & (slots_.size() - 1);
            slots_[slot] = slot_value;
        }
    }

    int find(std::string_view term) const {
        if (term.size() <= PADDED_WORDS * 8) {
            std::uint64_t words[PADDED_WORDS] = {};
            std::memcpy(words, term.data(), term.size());
            return find_padded(words, term.size());
        }
        const std::uint64_t hash = term_hash(term);
        for (std::size_t slot = hash & (slots_.size() - 1); slots_[slot].index >= 0;
             slot = (slot + 1) & (slots_.size() - 1)) {
            const Slot& s = slots_[slot];
            if (s.hash == hash && terms_[static_cast<std::size_t>(s.index)] == term) return s.index;
        }
        return -1;
    }

    // A term of `length` <= 32 bytes held zero-padded in `words`.
    int find_padded(const std::uint64_t* words, std::size_t length) const {
        const std::uint64_t hash = padded_hash(words, length);
        for (std::size_t slot = hash & (slots_.size() - 1); slots_[slot].index >= 0;
             slot = (slot + 1) & (slots_.size() - 1)) {
            const Slot& s = slots_[slot];
            if (s.hash != hash || s.length != length || s.first_word != words[0]) continue;
            if (length <= 8) return s.index;
            const std::uint64_t* mine = padded_.data() + static_cast<std::size_t>(s.index) * PADDED_WORDS;
            bool same = true;
            for (std::size_t w = 1; w < (length + 7) / 8; ++w) same &= mine[w] == words[w];
            if (same) return s.index;
        }
        return -1;
    }

    std::size_t size() const { return terms_.size(); }
    const std::string& term(std::size_t i) const { return terms_[i]; }

private:
    struct alignas(32) Slot {
        std::uint64_t hash = 0;
        std::uint64_t first_word = 0;
        std::uint32_t length = 0;
        std::int32_t index = -1;  // -1: free
    };

    std::vector<std::string> terms_;
    std::vector<std::uint64_t> padded_;
    std::vector<Slot> slots_;
};

// How often each listed term occurs in one row, gathered token by token.
class RowCounter {
public:
    explicit RowCounter(const TermTable& terms) : terms_(terms), counts_(terms.size(), 0) {}

    void add_token(std::string_view token) { add_found(terms_.find(token)); }
    void add_padded(const std::uint64_t* words, std::size_t length) {
        add_found(terms_.find_padded(words, length));
    }

    // Calls visit(term number, count) for each term of the row, then clears.
    template <typename Visit>
    void finish_row(Visit visit) {
        for (int i : touched_) {
            visit(static_cast<std::size_t>(i), counts_[static_cast<std::size_t>(i)]);
            counts_[static_cast<std::size_t>(i)] = 0;
        }
        touched_.clear();
    }

private:
    void add_found(int i) {
        if (i < 0) return;
        if (counts_[static_cast<std::size_t>(i)]++ == 0) touched_.push_back(i);
    }

    const TermTable& terms_;
    std::vector<std::uint32_t> counts_;
    std::vector<int> touched_;
};

// Counts one row's tokens of an ASCII column.
void count_ascii_tokens(std::string_view text, RowCounter& counter);

// Counts one row's tokens over the five indexed columns, selected in that
// order from column `first` on.
void count_row(FtsTokenizer& tokenizer, RowCounter& counter, const sqlite::Statement& row, int first);

// The terms to list: those that a spread sample of the rows shows held by at
// least `min_rows` of `rows`. Which terms are listed only decides what is fast.
std::vector<std::string> choose_terms(sqlite::Database& db, FtsTokenizer& tokenizer, std::int64_t rows,
                                      std::int64_t min_rows);

}  // namespace wendlow::store::term_index_internal
