// Counting a row's tokens against the listed terms, and choosing the terms to
// list from a sample of the rows.

#include "store/term_index_terms.hpp"

#include <unordered_map>
#include <utility>

#include "store/index_tables.hpp"
#include "store/term_index_internal.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::store::term_index_internal {

namespace {

// The listed terms are chosen from about this many rows, in SAMPLE_RUNS runs
// spread over the table.
constexpr std::int64_t SAMPLE_ROWS = 32768;
constexpr std::int64_t SAMPLE_RUNS = 64;

}  // namespace

// ASCII text, nearly all of it, is cut here in one pass that folds each token
// into a zero-padded buffer as it goes; FtsTokenizer has the rules, and the
// tests hold both against FTS5.
void count_ascii_tokens(std::string_view text, RowCounter& counter) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        while (p < end && ASCII_FOLD[*p] == 0) ++p;
        if (p == end) break;
        const unsigned char* start = p;
        std::uint64_t words[PADDED_WORDS] = {};
        auto* bytes = reinterpret_cast<unsigned char*>(words);
        std::size_t length = 0;
        for (; p < end; ++p, ++length) {
            const unsigned char folded = ASCII_FOLD[*p];
            if (folded == 0) break;
            if (length < PADDED_WORDS * 8) bytes[length] = folded;
        }
        if (length <= PADDED_WORDS * 8) {
            counter.add_padded(words, length);
            continue;
        }
        std::string token(reinterpret_cast<const char*>(start), std::min(length, FTS_MAX_TOKEN_BYTES));
        for (char& c : token) c = static_cast<char>(ASCII_FOLD[static_cast<unsigned char>(c)]);
        counter.add_token(token);
    }
}

void count_row(FtsTokenizer& tokenizer, RowCounter& counter, const sqlite::Statement& row, int first) {
    for (int column = first; column < first + FTS_COLUMNS; ++column) {
        const std::string_view text = row.text_view(column);
        if (unicode::is_ascii(text)) {
            count_ascii_tokens(text, counter);
        } else {
            tokenizer.for_each_token(text, [&](std::string_view token) { counter.add_token(token); });
        }
    }
}

std::vector<std::string> choose_terms(sqlite::Database& db, FtsTokenizer& tokenizer, std::int64_t rows,
                                      std::int64_t min_rows) {
    // Runs of consecutive ids spread over the table: a filter on every id
    // would read the whole table to pick a few rows out of it.
    const auto [low, high] = message_id_span(db);
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;  // [from, to)
    if (rows <= SAMPLE_ROWS) {
        ranges.emplace_back(low, high + 1);
    } else {
        const std::int64_t run = SAMPLE_ROWS / SAMPLE_RUNS;
        const std::int64_t step = (high - low + 1) / SAMPLE_RUNS;
        for (std::int64_t k = 0; k < SAMPLE_RUNS; ++k)
            ranges.emplace_back(low + k * step, low + k * step + run);
    }
    sqlite::Statement sample(
        db, std::string("SELECT ") + ROW_COLUMNS + " FROM messages WHERE id >= ?1 AND id < ?2");
    struct Seen {
        std::int64_t last_row = -1;
        std::int64_t rows = 0;
    };
    std::unordered_map<std::string, Seen> seen;
    std::int64_t sampled = 0;
    std::string key;
    for (const auto& [from, to] : ranges) {
        sample.bind(1, from).bind(2, to);
        while (sample.step()) {
            for (int column = 0; column < FTS_COLUMNS; ++column) {
                tokenizer.for_each_token(sample.text_view(column), [&](std::string_view token) {
                    key.assign(token);
                    Seen& s = seen[key];
                    if (s.last_row != sampled) {
                        s.last_row = sampled;
                        s.rows += 1;
                    }
                });
            }
            ++sampled;
        }
        sample.reset();
    }
    std::vector<std::string> terms;
    for (const auto& [term, s] : seen) {
        if (sampled > 0 && s.rows * rows >= min_rows * sampled) terms.push_back(term);
    }
    std::sort(terms.begin(), terms.end());
    return terms;
}

}  // namespace wendlow::store::term_index_internal
