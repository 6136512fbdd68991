#pragma once
// What the files of the term index share: its constants, a term's chunks of
// rows as they are encoded and written, and the steps one file hands another.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite/connection.hpp"
#include "store/term_index.hpp"
#include "store/varints.hpp"

namespace wendlow::store::term_index_internal {

inline constexpr const char* STATE_TABLE = "term_index_state";

// Rows a chunk holds when written whole; a chunk that grows past twice this
// by later updates is cut again.
inline constexpr std::size_t CHUNK_ROWS = 2048;
// A full build, which holds a chunk open for every listed term, writes each
// when its bytes reach this: the open chunks then take a few megabytes beside
// the word index built in the same pass, and several fit in a page.
inline constexpr std::size_t CHUNK_BYTES = 2000;
// The columns of messages_fts, whose sizes make up a row's length.
inline constexpr int FTS_COLUMNS = 5;

inline constexpr const char* ROW_COLUMNS = "text, title, cwd, source, role";

// The tables must be there before statements on them are prepared.
sqlite::Database& with_schema(sqlite::Database& db);

// One chunk of a term's rows being written.
struct ChunkBytes {
    std::string bytes;
    std::int64_t first_id = 0;
    std::int64_t last_id = 0;
    std::int64_t rows = 0;

    // Whether `id` may follow in this chunk: a gap is stored four times over
    // in 64 bits, so ids 2^62 or more apart go in chunks of their own.
    bool can_take(std::int64_t id) const {
        return rows == 0 ||
               static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(last_id) < std::uint64_t{1} << 62;
    }

    // Ids ascend; `id` must be one can_take allows.
    void add(std::int64_t id, std::uint32_t count) {
        if (rows == 0) {
            first_id = id;
            bytes.reserve(CHUNK_BYTES + 16);
        }
        const std::uint64_t gap =
            static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(rows == 0 ? first_id : last_id);
        const std::uint32_t code = count < 4 ? count : 0;
        append_varint(bytes, gap * 4 + code);
        if (code == 0) append_varint(bytes, count - 4);
        last_id = id;
        ++rows;
    }
};

class ChunkWriter {
public:
    explicit ChunkWriter(sqlite::Database& db)
        : insert_(db,
                  "INSERT INTO term_index_rows (term, first_id, last_id, rows, postings) "
                  "VALUES (?1, ?2, ?3, ?4, ?5)") {}

    void write(std::string_view term, ChunkBytes& chunk) {
        if (chunk.rows == 0) return;
        insert_.bind(1, term)
            .bind(2, chunk.first_id)
            .bind(3, chunk.last_id)
            .bind(4, chunk.rows)
            .bind_blob(5, chunk.bytes)
            .run();
        insert_.reset();
        chunk = ChunkBytes{};
    }

    // Writes `rows` (ascending) as chunks of CHUNK_ROWS.
    void write_all(std::string_view term, const std::vector<TermRow>& rows) {
        ChunkBytes chunk;
        for (const TermRow& row : rows) {
            if (!chunk.can_take(row.id)) write(term, chunk);
            chunk.add(row.id, row.count);
            if (static_cast<std::size_t>(chunk.rows) >= CHUNK_ROWS) write(term, chunk);
        }
        write(term, chunk);
    }

private:
    sqlite::Statement insert_;
};

template <typename Visit>
void decode_chunk(std::string_view bytes, std::int64_t first_id, Visit visit) {
    std::int64_t id = first_id;
    bool count_follows = false;
    for_each_varint(bytes, [&](std::uint64_t value) {
        if (count_follows) {
            visit(TermRow{id, static_cast<std::uint32_t>(value + 4)});
            count_follows = false;
            return;
        }
        id += static_cast<std::int64_t>(value >> 2);
        const auto code = static_cast<std::uint32_t>(value & 3);
        if (code == 0) {
            count_follows = true;
        } else {
            visit(TermRow{id, code});
        }
    });
}

// Row lengths, a chunk of TERM_INDEX_LENGTH_CHUNK ids at a time.
inline std::int64_t length_chunk_of(std::int64_t id) {
    return id - ((id % TERM_INDEX_LENGTH_CHUNK) + TERM_INDEX_LENGTH_CHUNK) % TERM_INDEX_LENGTH_CHUNK;
}

// Decodes a chunk of lengths into `stored` (TERM_INDEX_LENGTH_CHUNK values).
void decode_lengths_into(std::string_view bytes, std::uint32_t* stored);

// Writes every row's length, from FTS5's size table, as the full build does.
void write_lengths(sqlite::Database& db);

// Writes the lengths of the rows removed and added since the last update.
void update_lengths(sqlite::Database& db, const std::vector<std::int64_t>& removed,
                    const std::vector<std::int64_t>& added);

// Builds the term index afresh from every row.
void full_build(sqlite::Database& db, std::optional<std::int64_t> min_rows);

// How many removed or added rows an incremental update takes at a time.
inline constexpr std::size_t TERM_INDEX_UPDATE_BATCH_ROWS = 16384;

// Brings the index up to date from the rows removed and those above
// `indexed_max`, `batch_rows` rows at a time.
void incremental_update(sqlite::Database& db, std::int64_t indexed_max,
                        std::size_t batch_rows = TERM_INDEX_UPDATE_BATCH_ROWS);

// Drops removed rows from every chunk that may hold them. Their terms are
// unknown (the rows are gone), so the chunks are found by the range of ids
// they cover. A few runs of ids (a file read again, a session edited) are
// looked up term by term from the chunk that holds each run's first id, so
// the cost follows the rows removed and the number of terms, not the rows
// above them; scattered removals take one lookup per term over their span.
// Chunks are rewritten term by term, so memory follows one term's chunks.
void remove_rows(sqlite::Database& db, const std::vector<std::int64_t>& removed);

}  // namespace wendlow::store::term_index_internal
