// The full build of the term index: every row's listed terms counted in one
// pass in id order, their chunks written as they fill, then the row lengths.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/fts_tokens.hpp"
#include "store/index_tables.hpp"
#include "store/term_index.hpp"
#include "store/term_index_groups.hpp"
#include "store/term_index_internal.hpp"
#include "store/term_index_terms.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::store {

namespace term_index_internal {

// Builds the whole index by feeding the messages, in id order, through a TermIndexBuilder. Setting
// up the builder's state empties the old tables and picks the terms to list; after that a row is
// begin_row, set_row_group, its columns or words, then end_row. Columns only add to a counter
// shared by the whole row, and end_row moves those counts into one open chunk per term, which is
// written out when full. finish() writes the chunks still open, the term totals and the row
// lengths, and sets the complete flag last.
void full_build(sqlite::Database& db, std::optional<std::int64_t> min_rows) {
    TermIndexBuilder builder(db, min_rows);
    sqlite::Statement all(db, std::string("SELECT id, ") + ROW_COLUMNS + " FROM messages ORDER BY id");
    while (all.step()) {
        builder.begin_row(all.integer(0));
        // Must follow begin_row, whose id the group is filed under. Columns 3 to 5 are read twice,
        // here and as indexed text below.
        builder.set_row_group(all.text_view(4), all.text_view(3), all.text_view(5));
        for (int column = 1; column <= FTS_COLUMNS; ++column) builder.add_column(all.text_view(column));
        builder.end_row();
    }
    builder.finish();
}

}  // namespace term_index_internal

using term_index_internal::choose_terms;
using term_index_internal::CHUNK_BYTES;
using term_index_internal::ChunkBytes;
using term_index_internal::ChunkWriter;
using term_index_internal::count_ascii_tokens;
using term_index_internal::full_build;
using term_index_internal::PADDED_WORDS;
using term_index_internal::RowCounter;
using term_index_internal::STATE_TABLE;
using term_index_internal::TermTable;
using term_index_internal::with_schema;
using term_index_internal::write_lengths;

struct TermIndexBuilder::State {
    // db is declared first, so with_schema has run before the other members are set up. The terms
    // must be chosen before the counter, chunks and term_rows, which are built from them or sized
    // by them.
    State(sqlite::Database& database, std::optional<std::int64_t> requested_min_rows)
        : db(with_schema(database)), tokenizer(database), writer(database), groups(database) {
        // Emptying term_index_state also drops the complete, row_groups and row_roles flags;
        // finish() sets them again once their data is written.
        db.exec(
            "DELETE FROM term_index_terms; DELETE FROM term_index_rows; DELETE FROM term_index_lengths; "
            "DELETE FROM term_index_removed; DELETE FROM term_index_state;");
        rows = single_integer(db, "SELECT count(*) FROM messages");
        // Without a request, 4,000 rows give 4,000 / 128 = 31, raised to 32, and 1,000,000 rows
        // give 7,812.
        min_rows = requested_min_rows.value_or(std::max(TERM_INDEX_MIN_ROWS, rows / TERM_INDEX_SHARE));
        terms.emplace(choose_terms(db, tokenizer, rows, std::max<std::int64_t>(1, min_rows)));
        counter.emplace(*terms);
        chunks.resize(terms->size());
        term_rows.assign(terms->size(), 0);
    }

    sqlite::Database& db;
    FtsTokenizer tokenizer;
    ChunkWriter writer;
    RowGroupWriter groups;
    std::int64_t rows = 0;
    std::int64_t min_rows = 0;
    std::optional<TermTable> terms;
    std::optional<RowCounter> counter;
    // The open chunk of each listed term, at the term's index in terms; term_rows uses the same
    // index.
    std::vector<ChunkBytes> chunks;
    std::vector<std::int64_t> term_rows;
    std::int64_t id = 0;
};

TermIndexBuilder::TermIndexBuilder(sqlite::Database& db, std::optional<std::int64_t> min_rows)
    : state_(std::make_unique<State>(db, min_rows)) {}

TermIndexBuilder::~TermIndexBuilder() = default;

void TermIndexBuilder::begin_row(std::int64_t id) { state_->id = id; }

void TermIndexBuilder::set_row_group(std::string_view source, std::string_view cwd, std::string_view role) {
    state_->groups.add(state_->id, source, cwd, role);
}

void TermIndexBuilder::add_column(std::string_view text) {
    if (unicode::is_ascii(text)) {
        count_ascii_tokens(text, *state_->counter);
    } else {
        state_->tokenizer.for_each_token(text,
                                         [&](std::string_view token) { state_->counter->add_token(token); });
    }
}

// For "foo__bar" the loop takes foo, skips the empty part between the underscores, then takes bar.
// An empty word adds nothing.
void TermIndexBuilder::add_ascii_word(std::string_view word) {
    // The tokens of a word are its parts between underscores.
    std::size_t start = 0;
    while (start <= word.size()) {
        std::size_t end = word.find('_', start);
        if (end == std::string_view::npos) end = word.size();
        if (end > start) {
            const std::string_view part = word.substr(start, std::min(end - start, FTS_MAX_TOKEN_BYTES));
            if (part.size() <= PADDED_WORDS * 8) {
                // Zeroed first, so the bytes after a short part are always 0 and not leftovers of
                // the stack.
                std::uint64_t words[PADDED_WORDS] = {};
                std::memcpy(words, part.data(), part.size());
                state_->counter->add_padded(words, part.size());
            } else {
                state_->counter->add_token(part);
            }
        }
        start = end + 1;
    }
}

void TermIndexBuilder::end_row() {
    State& s = *state_;
    s.counter->finish_row([&s](std::size_t term, std::uint32_t count) {
        ChunkBytes& chunk = s.chunks[term];
        // A chunk that cannot take this id is written before the row is added; one that has grown
        // to CHUNK_BYTES is written straight after. Rows must therefore arrive in ascending id
        // order.
        if (!chunk.can_take(s.id)) s.writer.write(s.terms->term(term), chunk);
        chunk.add(s.id, count);
        // Counts rows, not occurrences: a term found five times in this row adds 1.
        s.term_rows[term] += 1;
        if (chunk.bytes.size() >= CHUNK_BYTES) s.writer.write(s.terms->term(term), chunk);
    });
}

void TermIndexBuilder::finish() {
    State& s = *state_;
    sqlite::Statement insert_term(s.db, "INSERT INTO term_index_terms (term, rows) VALUES (?1, ?2)");
    // Chunks that never filled up are still open here, so each term's last rows reach the table
    // only through this loop.
    for (std::size_t i = 0; i < s.terms->size(); ++i) {
        s.writer.write(s.terms->term(i), s.chunks[i]);
        insert_term.bind(1, s.terms->term(i)).bind(2, s.term_rows[i]).run();
        insert_term.reset();
    }
    write_lengths(s.db);
    s.groups.finish();
    set_state(s.db, STATE_TABLE, "indexed_max",
              single_integer(s.db, "SELECT coalesce(max(id), 0) FROM messages"));
    set_state(s.db, STATE_TABLE, "built_rows", s.rows);
    set_state(s.db, STATE_TABLE, "min_rows", s.min_rows);
    set_state(s.db, STATE_TABLE, "complete", 1);
}

void rebuild_term_index(sqlite::Database& db, std::optional<std::int64_t> min_rows) {
    full_build(db, min_rows);
}

}  // namespace wendlow::store
