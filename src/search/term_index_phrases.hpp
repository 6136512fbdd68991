#pragma once
// The rows of one phrase of a full-text query, with how often the phrase
// occurs in each, read from the term index where it lists the terms and from
// FTS5 where it does not.
//
// A plain term is one FTS5 token. A prefix ("use*") stands for every token
// that starts with it: FTS5 matches a row holding any of them, counts the
// phrase's instances in a row as the sum of theirs, and its rows (bm25's hit
// count) as the rows holding any. So a prefix phrase reads here as the union
// of its terms: the listed ones from the term index (found by a range of
// term_index_terms), the others from FTS5's own vocabulary (a temp fts5vocab
// table, by the same range), which holds each instance of them. The unlisted
// terms are rare one by one but a prefix may have many: past a bound the
// phrase is not read at all, and the query is left to FTS5.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sqlite/connection.hpp"
#include "store/term_index.hpp"

namespace wendlow::search {

// A phrase of a full-text query: a plain term, or a prefix of terms.
struct QueryPhrase {
    std::string text;  // lower-case ASCII letters and digits, underscores for a plain term
    bool prefix = false;

    bool operator==(const QueryPhrase&) const = default;
};

// Instances of unlisted terms a prefix phrase may read from FTS5; past it the
// phrase is left to FTS5.
inline constexpr std::int64_t UNLISTED_PREFIX_INSTANCES = 60000;

// Whether any row holds a term that starts with `prefix` (lower-case ASCII
// letters and digits), from FTS5's own vocabulary: the first instance found
// answers, where a prefix query first merges the rows of every such term.
// Throws DatabaseError.
bool prefix_found(sqlite::Database& db, const std::string& prefix);

class PhraseRows {
public:
    // The phrase's rows, or nullopt when they cannot be read exactly here
    // (a prefix with an underscore, which FTS5 cuts into a phrase of several
    // tokens) or cheaply (past UNLISTED_PREFIX_INSTANCES). Throws DatabaseError.
    static std::optional<PhraseRows> open(sqlite::Database& db, const QueryPhrase& phrase);

    // True when no row holds the phrase.
    bool empty() const { return most_member_hits_ == 0; }
    // A quoted term of the phrase that FTS5 finds in some row, when empty() is false.
    const std::string& some_term() const { return some_term_; }
    // How many rows hold the phrase, or a number of them that gives the same
    // idf out of `rows` (bm25's idf stops at its floor from half the rows on):
    // counts the union of the phrase's terms when it must. Call before taking
    // any row. Throws DatabaseError.
    std::int64_t hits(std::int64_t rows);

    // The id of the next row not yet taken; false after the last.
    bool peek_id(std::int64_t& id);
    // Adds the count of every next row with an id up to `last_id` to
    // counts[id - first_id], skipping any below `first_id`.
    void take_counts(std::int64_t first_id, std::int64_t last_id, std::uint32_t* counts);
    // Moves to the first row at `id` or above; ids never go down.
    void seek(std::int64_t id);

    PhraseRows(PhraseRows&&) = default;
    PhraseRows& operator=(PhraseRows&&) = default;
    ~PhraseRows();

private:
    explicit PhraseRows(sqlite::Database& db) : db_(&db) {}
    void open_cursors();

    sqlite::Database* db_;
    std::vector<std::string> listed_;  // the term index's terms of the phrase
    std::vector<std::unique_ptr<store::TermRowCursor>> cursors_;
    std::vector<store::TermRow> read_;  // the other terms' rows, counts summed, ascending
    std::size_t next_read_ = 0;
    std::int64_t most_member_hits_ = 0;  // rows of its most frequent term
    std::string some_term_;
};

}  // namespace wendlow::search
