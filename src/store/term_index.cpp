// The term index: building it, keeping it current, and reading it. See the
// header for the tables.

#include "store/term_index.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "store/fts_row_length.hpp"
#include "store/fts_tokens.hpp"
#include "store/index_tables.hpp"
#include "store/term_index_groups.hpp"
#include "store/varints.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::store {

namespace {

constexpr const char* STATE_TABLE = "term_index_state";

// Rows a chunk holds when written whole; a chunk that grows past twice this
// by later updates is cut again.
constexpr std::size_t CHUNK_ROWS = 2048;
// A full build, which holds a chunk open for every listed term, writes each
// when its bytes reach this: the open chunks then take a few megabytes beside
// the word index built in the same pass, and several fit in a page.
constexpr std::size_t CHUNK_BYTES = 2000;
// The listed terms are chosen from about this many rows, in SAMPLE_RUNS runs
// spread over the table.
constexpr std::int64_t SAMPLE_ROWS = 32768;
constexpr std::int64_t SAMPLE_RUNS = 64;
// The columns of messages_fts, whose sizes make up a row's length.
constexpr int FTS_COLUMNS = 5;

constexpr const char* SCHEMA_SQL = R"sql(
CREATE TABLE IF NOT EXISTS term_index_terms (
    term TEXT PRIMARY KEY,
    rows INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS term_index_rows (
    term TEXT NOT NULL,
    first_id INTEGER NOT NULL,
    last_id INTEGER NOT NULL,
    rows INTEGER NOT NULL,
    postings BLOB NOT NULL,
    PRIMARY KEY (term, first_id)
);
CREATE INDEX IF NOT EXISTS term_index_rows_last ON term_index_rows (last_id);
CREATE TABLE IF NOT EXISTS term_index_lengths (
    first_id INTEGER PRIMARY KEY,
    lengths BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS term_index_removed (
    id INTEGER PRIMARY KEY
);
CREATE TABLE IF NOT EXISTS term_index_state (
    name TEXT PRIMARY KEY,
    value INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS term_index_before_replace BEFORE INSERT ON messages BEGIN
    INSERT OR IGNORE INTO term_index_removed (id) SELECT id FROM messages WHERE doc_key = new.doc_key;
END;
CREATE TRIGGER IF NOT EXISTS term_index_after_delete AFTER DELETE ON messages BEGIN
    INSERT OR IGNORE INTO term_index_removed (id) VALUES (old.id);
END;
CREATE TRIGGER IF NOT EXISTS term_index_after_insert_below AFTER INSERT ON messages
WHEN new.id <= (SELECT value FROM term_index_state WHERE name = 'indexed_max') BEGIN
    INSERT OR IGNORE INTO term_index_removed (id) VALUES (new.id);
END;
CREATE TRIGGER IF NOT EXISTS term_index_after_update AFTER UPDATE ON messages BEGIN
    INSERT OR IGNORE INTO term_index_removed (id) VALUES (old.id);
    INSERT OR IGNORE INTO term_index_removed (id) VALUES (new.id);
END;
)sql";

// The tables must be there before statements on them are prepared.
sqlite::Database& with_schema(sqlite::Database& db) {
    db.exec(SCHEMA_SQL);
    return db;
}

// Terms are hashed and compared eight bytes at a time, zero-padded: counting
// a row's listed terms is nearly the whole cost of a build, well over a hundred
// million tokens at a million messages.
constexpr std::size_t PADDED_WORDS = 4;  // tokens of up to 32 bytes take the short path

std::uint64_t mix_word(std::uint64_t h, std::uint64_t word) {
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 32);
}

// The high bits are folded down at the end, since the table takes the low ones.
std::uint64_t finish_hash(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 29);
}

std::uint64_t padded_hash(const std::uint64_t* words, std::size_t length) {
    std::uint64_t h = length * 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < (length + 7) / 8; ++i) h = mix_word(h, words[i]);
    return finish_hash(h);
}

// The same hash for a term of any length.
std::uint64_t term_hash(std::string_view term) {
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

// Counts one row's tokens over the five indexed columns, selected in that
// order from column `first` on.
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

constexpr const char* ROW_COLUMNS = "text, title, cwd, source, role";

// One chunk of a term's rows being written.
struct ChunkBytes {
    std::string bytes;
    std::int64_t first_id = 0;
    std::int64_t last_id = 0;
    std::int64_t rows = 0;

    void add(std::int64_t id, std::uint32_t count) {
        if (rows == 0) {
            first_id = id;
            bytes.reserve(CHUNK_BYTES + 16);
        }
        const auto gap = static_cast<std::uint64_t>(id - (rows == 0 ? first_id : last_id));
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
std::int64_t length_chunk_of(std::int64_t id) {
    return id - ((id % TERM_INDEX_LENGTH_CHUNK) + TERM_INDEX_LENGTH_CHUNK) % TERM_INDEX_LENGTH_CHUNK;
}

std::string encode_lengths(const std::vector<std::uint32_t>& stored) {
    std::string bytes;
    bytes.reserve(stored.size() * 2);
    for (std::uint32_t value : stored) append_varint(bytes, value);
    return bytes;
}

// Decodes a chunk of lengths into `stored` (TERM_INDEX_LENGTH_CHUNK values).
// A search decodes every chunk a common word touches, so one-byte values take
// the short path.
void decode_lengths_into(std::string_view bytes, std::uint32_t* stored) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* end = p + bytes.size();
    std::size_t n = 0;
    constexpr auto size = static_cast<std::size_t>(TERM_INDEX_LENGTH_CHUNK);
    while (p < end && n < size) {
        std::uint64_t value = *p++;
        if (value >= 0x80) {
            value &= 0x7F;
            int shift = 7;
            while (p < end) {
                const unsigned char byte = *p++;
                if (shift < 64) value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
                if (!(byte & 0x80)) break;
                shift += 7;
            }
        }
        stored[n++] = static_cast<std::uint32_t>(value);
    }
    std::fill(stored + n, stored + size, 0u);
}

std::vector<std::uint32_t> decode_lengths(std::string_view bytes) {
    std::vector<std::uint32_t> stored(static_cast<std::size_t>(TERM_INDEX_LENGTH_CHUNK));
    decode_lengths_into(bytes, stored.data());
    return stored;
}

// A row's length + 1 from FTS5's docsize row, 0 when it is not as expected
// (the search then ranks from FTS5, which reports any damage itself).
std::uint32_t stored_length(const sqlite::Statement& docsize, int column) {
    const std::string_view blob = docsize.blob_view(column);
    const std::optional<int> length = decode_fts_row_length(
        reinterpret_cast<const unsigned char*>(blob.data()), static_cast<int>(blob.size()), FTS_COLUMNS);
    return length && *length >= 0 ? static_cast<std::uint32_t>(*length) + 1 : 0;
}

// The terms to list: those that a spread sample of the rows shows held by at
// least `min_rows` of `rows`. Which terms are listed only decides what is fast.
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

void write_lengths(sqlite::Database& db) {
    sqlite::Statement insert_lengths(db,
                                     "INSERT INTO term_index_lengths (first_id, lengths) VALUES (?1, ?2)");
    std::vector<std::uint32_t> stored;
    std::int64_t chunk_first = 0;
    auto flush_lengths = [&] {
        if (stored.empty()) return;
        stored.resize(static_cast<std::size_t>(TERM_INDEX_LENGTH_CHUNK), 0);
        insert_lengths.bind(1, chunk_first).bind_blob(2, encode_lengths(stored)).run();
        insert_lengths.reset();
        stored.clear();
    };
    sqlite::Statement docsizes(db, "SELECT id, sz FROM messages_fts_docsize ORDER BY id");
    while (docsizes.step()) {
        const std::int64_t id = docsizes.integer(0);
        const std::int64_t first = length_chunk_of(id);
        if (stored.empty() || first != chunk_first) {
            flush_lengths();
            chunk_first = first;
            stored.assign(static_cast<std::size_t>(TERM_INDEX_LENGTH_CHUNK), 0);
        }
        stored[static_cast<std::size_t>(id - chunk_first)] = stored_length(docsizes, 1);
    }
    flush_lengths();
}

void full_build(sqlite::Database& db, std::optional<std::int64_t> min_rows) {
    TermIndexBuilder builder(db, min_rows);
    sqlite::Statement all(db, std::string("SELECT id, ") + ROW_COLUMNS + " FROM messages ORDER BY id");
    while (all.step()) {
        builder.begin_row(all.integer(0));
        builder.set_row_group(all.text_view(4), all.text_view(3));
        for (int column = 1; column <= FTS_COLUMNS; ++column) builder.add_column(all.text_view(column));
        builder.end_row();
    }
    builder.finish();
}

// Adds rows to one term's chunks (remove_rows has taken out the old ones).
class TermChunks {
public:
    explicit TermChunks(sqlite::Database& db)
        : containing_(db,
                      "SELECT first_id FROM term_index_rows WHERE term = ?1 AND first_id <= ?2 "
                      "ORDER BY first_id DESC LIMIT 1"),
          first_(db, "SELECT min(first_id) FROM term_index_rows WHERE term = ?1"),
          chunk_(db, "SELECT rows, postings FROM term_index_rows WHERE term = ?1 AND first_id = ?2"),
          remove_(db, "DELETE FROM term_index_rows WHERE term = ?1 AND first_id = ?2"),
          count_(db, "UPDATE term_index_terms SET rows = rows + ?2 WHERE term = ?1"),
          writer_(db) {}

    // `added` ascending by id.
    void add(const std::string& term, const std::vector<TermRow>& added) {
        if (added.empty()) return;
        // The chunk each row falls in: the last that starts at or before it,
        // or the first chunk for a row before them all.
        std::vector<std::int64_t> keys;
        for (const TermRow& row : added) {
            std::optional<std::int64_t> key = chunk_containing(term, row.id);
            if (!key) key = first_chunk(term);
            if (key) keys.push_back(*key);
        }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

        std::int64_t delta = 0;
        std::size_t next_added = 0;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            std::vector<TermRow> rows;
            chunk_.bind(1, std::string_view(term)).bind(2, keys[k]);
            if (chunk_.step()) {
                decode_chunk(chunk_.blob_view(1), keys[k], [&](const TermRow& row) { rows.push_back(row); });
                delta -= chunk_.integer(0);
            }
            chunk_.reset();
            const bool last = k + 1 == keys.size();
            std::vector<TermRow> mine;
            while (next_added < added.size() && (last || added[next_added].id < keys[k + 1])) {
                mine.push_back(added[next_added++]);
            }
            rows = merged(std::move(rows), mine);
            remove_.bind(1, std::string_view(term)).bind(2, keys[k]).run();
            remove_.reset();
            delta += static_cast<std::int64_t>(rows.size());
            write_rows(term, rows);
        }
        if (keys.empty()) {
            // The term has no chunk left at all.
            delta += static_cast<std::int64_t>(added.size());
            write_rows(term, added);
        }
        if (delta != 0) {
            count_.bind(1, std::string_view(term)).bind(2, delta).run();
            count_.reset();
        }
    }

private:
    std::optional<std::int64_t> chunk_containing(const std::string& term, std::int64_t id) {
        containing_.bind(1, std::string_view(term)).bind(2, id);
        std::optional<std::int64_t> key;
        if (containing_.step()) key = containing_.integer(0);
        containing_.reset();
        return key;
    }

    std::optional<std::int64_t> first_chunk(const std::string& term) {
        first_.bind(1, std::string_view(term));
        std::optional<std::int64_t> key;
        if (first_.step() && !first_.is_null(0)) key = first_.integer(0);
        first_.reset();
        return key;
    }

    static std::vector<TermRow> merged(std::vector<TermRow> rows, const std::vector<TermRow>& more) {
        if (more.empty()) return rows;
        std::vector<TermRow> out;
        out.reserve(rows.size() + more.size());
        std::merge(rows.begin(), rows.end(), more.begin(), more.end(), std::back_inserter(out),
                   [](const TermRow& a, const TermRow& b) { return a.id < b.id; });
        // An id both kept and added keeps the added count.
        std::vector<TermRow> unique;
        unique.reserve(out.size());
        for (const TermRow& row : out) {
            if (!unique.empty() && unique.back().id == row.id) {
                unique.back() = row;
            } else {
                unique.push_back(row);
            }
        }
        return unique;
    }

    // A chunk that grew past twice the usual size is cut into usual ones.
    void write_rows(const std::string& term, const std::vector<TermRow>& rows) {
        if (rows.size() <= 2 * CHUNK_ROWS) {
            ChunkBytes chunk;
            for (const TermRow& row : rows) chunk.add(row.id, row.count);
            writer_.write(term, chunk);
        } else {
            writer_.write_all(term, rows);
        }
    }

    sqlite::Statement containing_;
    sqlite::Statement first_;
    sqlite::Statement chunk_;
    sqlite::Statement remove_;
    sqlite::Statement count_;
    ChunkWriter writer_;
};

// Removed ids closer than this share one run of ids: the chunks that may hold
// them are looked up once per run and term.
constexpr std::int64_t REMOVED_RUN_GAP = 4096;
// Past this many runs of removed ids, one pass over every chunk that covers
// the whole span costs less than a lookup per run and term.
constexpr std::size_t MAX_REMOVED_RUNS = 64;

struct IdRun {
    std::int64_t first = 0;
    std::int64_t last = 0;
};

// `ids` ascending, cut where two neighbours lie more than REMOVED_RUN_GAP apart.
std::vector<IdRun> id_runs(const std::vector<std::int64_t>& ids) {
    std::vector<IdRun> runs;
    for (std::int64_t id : ids) {
        if (runs.empty() || id - runs.back().last > REMOVED_RUN_GAP) {
            runs.push_back({id, id});
        } else {
            runs.back().last = id;
        }
    }
    return runs;
}

// Drops removed rows from every chunk that may hold them. Their terms are
// unknown (the rows are gone), so the chunks are found by the range of ids
// they cover. A few runs of ids (a file read again, a session edited) are
// looked up term by term from the chunk that holds each run's first id, so
// the cost follows the rows removed and the number of terms, not the rows
// above them; scattered removals take one pass over the chunks of the span.
void remove_rows(sqlite::Database& db, const std::vector<std::int64_t>& removed) {
    if (removed.empty()) return;
    struct Changed {
        std::int64_t rowid;
        std::string term;
        std::int64_t dropped;
        std::vector<TermRow> kept;
    };
    std::vector<Changed> changed;
    auto visit = [&](sqlite::Statement& chunks) {
        while (chunks.step()) {
            std::vector<TermRow> kept;
            std::int64_t dropped = 0;
            decode_chunk(chunks.blob_view(4), chunks.integer(2), [&](const TermRow& row) {
                if (std::binary_search(removed.begin(), removed.end(), row.id)) {
                    ++dropped;
                } else {
                    kept.push_back(row);
                }
            });
            if (dropped > 0) changed.push_back({chunks.integer(0), chunks.text(1), dropped, std::move(kept)});
        }
        chunks.reset();
    };
    const std::vector<IdRun> runs = id_runs(removed);
    if (runs.size() <= MAX_REMOVED_RUNS) {
        std::vector<std::string> terms;
        {
            sqlite::Statement listed(db, "SELECT term FROM term_index_terms");
            while (listed.step()) terms.push_back(listed.text(0));
        }
        // Chunks of a term do not overlap: from the last one starting at or
        // before the run (or the term's first), up to the run's last id.
        sqlite::Statement covering(db,
                                   "SELECT rowid, term, first_id, rows, postings FROM term_index_rows "
                                   "WHERE term = ?1 AND first_id <= ?3 AND last_id >= ?2 AND first_id >= "
                                   "coalesce((SELECT max(first_id) FROM term_index_rows WHERE term = ?1 AND "
                                   "first_id <= ?2), ?2)");
        for (const IdRun& run : runs) {
            for (const std::string& term : terms) {
                covering.bind(1, std::string_view(term)).bind(2, run.first).bind(3, run.last);
                visit(covering);
            }
        }
        // A chunk that holds rows of two runs was read twice: keep its first
        // reading's rows minus both runs' rows, which the binary search over
        // every removed id already gives, and write it once.
        std::sort(changed.begin(), changed.end(),
                  [](const Changed& a, const Changed& b) { return a.rowid < b.rowid; });
        changed.erase(std::unique(changed.begin(), changed.end(),
                                  [](const Changed& a, const Changed& b) { return a.rowid == b.rowid; }),
                      changed.end());
    } else {
        sqlite::Statement overlapping(db,
                                      "SELECT rowid, term, first_id, rows, postings FROM term_index_rows "
                                      "WHERE last_id >= ?1 AND first_id <= ?2");
        overlapping.bind(1, removed.front()).bind(2, removed.back());
        visit(overlapping);
    }
    sqlite::Statement remove(db, "DELETE FROM term_index_rows WHERE rowid = ?1");
    sqlite::Statement count(db, "UPDATE term_index_terms SET rows = rows - ?2 WHERE term = ?1");
    ChunkWriter writer(db);
    for (Changed& c : changed) {
        remove.bind(1, c.rowid).run();
        remove.reset();
        writer.write_all(c.term, c.kept);
        count.bind(1, std::string_view(c.term)).bind(2, c.dropped).run();
        count.reset();
    }
}

void update_lengths(sqlite::Database& db, const std::vector<std::int64_t>& removed,
                    const std::vector<std::int64_t>& added) {
    std::vector<std::int64_t> ids = removed;
    ids.insert(ids.end(), added.begin(), added.end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    sqlite::Statement read_chunk(db, "SELECT lengths FROM term_index_lengths WHERE first_id = ?1");
    sqlite::Statement write_chunk(
        db, "INSERT OR REPLACE INTO term_index_lengths (first_id, lengths) VALUES (?1, ?2)");
    sqlite::Statement docsize(db, "SELECT sz FROM messages_fts_docsize WHERE id = ?1");
    std::size_t i = 0;
    while (i < ids.size()) {
        const std::int64_t first = length_chunk_of(ids[i]);
        read_chunk.bind(1, first);
        std::vector<std::uint32_t> stored = read_chunk.step()
                                                ? decode_lengths(read_chunk.blob_view(0))
                                                : std::vector<std::uint32_t>(TERM_INDEX_LENGTH_CHUNK, 0);
        read_chunk.reset();
        for (; i < ids.size() && length_chunk_of(ids[i]) == first; ++i) {
            std::uint32_t value = 0;
            if (std::binary_search(added.begin(), added.end(), ids[i])) {
                docsize.bind(1, ids[i]);
                if (docsize.step()) value = stored_length(docsize, 0);
                docsize.reset();
            }
            stored[static_cast<std::size_t>(ids[i] - first)] = value;
        }
        write_chunk.bind(1, first).bind_blob(2, encode_lengths(stored)).run();
        write_chunk.reset();
    }
}

std::vector<std::int64_t> integers(sqlite::Database& db, const char* sql, std::optional<std::int64_t> value) {
    sqlite::Statement query(db, sql);
    if (value) query.bind(1, *value);
    std::vector<std::int64_t> out;
    while (query.step()) out.push_back(query.integer(0));
    return out;
}

void incremental_update(sqlite::Database& db, std::int64_t indexed_max) {
    const std::vector<std::int64_t> removed =
        integers(db, "SELECT id FROM term_index_removed ORDER BY id", std::nullopt);
    // Rows to index: every one above the last indexed id, and every removed id
    // that is taken again.
    std::vector<std::int64_t> added = integers(db,
                                               "SELECT messages.id FROM term_index_removed CROSS JOIN "
                                               "messages ON messages.id = term_index_removed.id",
                                               std::nullopt);
    const std::vector<std::int64_t> above =
        integers(db, "SELECT id FROM messages WHERE id > ?1 ORDER BY id", indexed_max);
    added.insert(added.end(), above.begin(), above.end());
    std::sort(added.begin(), added.end());
    added.erase(std::unique(added.begin(), added.end()), added.end());
    if (removed.empty() && added.empty()) return;

    std::vector<std::string> listed = [&] {
        std::vector<std::string> out;
        sqlite::Statement query(db, "SELECT term FROM term_index_terms ORDER BY term");
        while (query.step()) out.push_back(query.text(0));
        return out;
    }();
    const TermTable terms(listed);
    std::vector<std::vector<TermRow>> added_rows(terms.size());
    {
        FtsTokenizer tokenizer(db);
        RowCounter counter(terms);
        sqlite::Statement row(db, std::string("SELECT ") + ROW_COLUMNS + " FROM messages WHERE id = ?1");
        for (std::int64_t id : added) {
            row.bind(1, id);
            if (row.step()) count_row(tokenizer, counter, row, 0);
            row.reset();
            counter.finish_row([&](std::size_t term, std::uint32_t count) {
                added_rows[term].push_back(TermRow{id, count});
            });
        }
    }
    remove_rows(db, removed);
    TermChunks chunks(db);
    for (std::size_t i = 0; i < terms.size(); ++i) chunks.add(terms.term(i), added_rows[i]);
    update_lengths(db, removed, added);
    update_row_groups(db, removed, added);
    db.exec("DELETE FROM term_index_removed");
    set_state(db, STATE_TABLE, "indexed_max",
              single_integer(db, "SELECT coalesce(max(id), 0) FROM messages"));
}

}  // namespace

struct TermIndexBuilder::State {
    State(sqlite::Database& database, std::optional<std::int64_t> requested_min_rows)
        : db(with_schema(database)), tokenizer(database), writer(database), groups(database) {
        db.exec(
            "DELETE FROM term_index_terms; DELETE FROM term_index_rows; DELETE FROM term_index_lengths; "
            "DELETE FROM term_index_removed; DELETE FROM term_index_state;");
        rows = single_integer(db, "SELECT count(*) FROM messages");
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
    std::vector<ChunkBytes> chunks;
    std::vector<std::int64_t> term_rows;
    std::int64_t id = 0;
};

TermIndexBuilder::TermIndexBuilder(sqlite::Database& db, std::optional<std::int64_t> min_rows)
    : state_(std::make_unique<State>(db, min_rows)) {}

TermIndexBuilder::~TermIndexBuilder() = default;

void TermIndexBuilder::begin_row(std::int64_t id) { state_->id = id; }

void TermIndexBuilder::set_row_group(std::string_view source, std::string_view cwd) {
    state_->groups.add(state_->id, source, cwd);
}

void TermIndexBuilder::add_column(std::string_view text) {
    if (unicode::is_ascii(text)) {
        count_ascii_tokens(text, *state_->counter);
    } else {
        state_->tokenizer.for_each_token(text,
                                         [&](std::string_view token) { state_->counter->add_token(token); });
    }
}

void TermIndexBuilder::add_ascii_word(std::string_view word) {
    // The tokens of a word are its parts between underscores.
    std::size_t start = 0;
    while (start <= word.size()) {
        std::size_t end = word.find('_', start);
        if (end == std::string_view::npos) end = word.size();
        if (end > start) {
            const std::string_view part = word.substr(start, std::min(end - start, FTS_MAX_TOKEN_BYTES));
            if (part.size() <= PADDED_WORDS * 8) {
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
        chunk.add(s.id, count);
        s.term_rows[term] += 1;
        if (chunk.bytes.size() >= CHUNK_BYTES) s.writer.write(s.terms->term(term), chunk);
    });
}

void TermIndexBuilder::finish() {
    State& s = *state_;
    sqlite::Statement insert_term(s.db, "INSERT INTO term_index_terms (term, rows) VALUES (?1, ?2)");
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

namespace {

// Whether the next update must build afresh; else the highest id indexed.
std::optional<std::int64_t> incremental_from(sqlite::Database& db) {
    if (!table_exists(db, "term_index_state")) return std::nullopt;
    const bool complete = state_value(db, STATE_TABLE, "complete").value_or(0) == 1;
    const std::optional<std::int64_t> indexed_max = state_value(db, STATE_TABLE, "indexed_max");
    const std::optional<std::int64_t> built_rows = state_value(db, STATE_TABLE, "built_rows");
    if (!complete || !indexed_max || !built_rows || !row_groups_complete(db)) return std::nullopt;
    // The highest id stands in for the row count: counting a million rows
    // would cost more than the rest of a small update.
    const std::int64_t rows = single_integer(db, "SELECT coalesce(max(id), 0) FROM messages");
    const std::int64_t removed = single_integer(db, "SELECT count(*) FROM term_index_removed");
    const std::int64_t above = [&] {
        sqlite::Statement query(db, "SELECT count(*) FROM messages WHERE id > ?1");
        query.bind(1, *indexed_max);
        return query.step() ? query.integer(0) : 0;
    }();
    // Past half the table a fresh build costs about as much as the merge; once
    // the table has doubled, the terms worth listing are chosen again.
    if (rows == 0 || (removed + above) * 2 > rows || rows > 2 * std::max<std::int64_t>(*built_rows, 1))
        return std::nullopt;
    return indexed_max;
}

}  // namespace

bool term_index_needs_full_build(sqlite::Database& db) { return !incremental_from(db).has_value(); }

void update_term_index(sqlite::Database& db) {
    db.exec(SCHEMA_SQL);
    if (const std::optional<std::int64_t> indexed_max = incremental_from(db)) {
        incremental_update(db, *indexed_max);
    } else {
        full_build(db, std::nullopt);
    }
}

bool term_index_is_current(sqlite::Database& db) {
    if (!table_exists(db, "term_index_state")) return false;
    if (state_value(db, STATE_TABLE, "complete").value_or(0) != 1) return false;
    if (single_integer(db, "SELECT EXISTS (SELECT 1 FROM term_index_removed)") != 0) return false;
    const std::optional<std::int64_t> indexed_max = state_value(db, STATE_TABLE, "indexed_max");
    return indexed_max && *indexed_max == single_integer(db, "SELECT coalesce(max(id), 0) FROM messages");
}

std::optional<std::int64_t> listed_term_rows(sqlite::Database& db, std::string_view term) {
    sqlite::Statement query(db, "SELECT rows FROM term_index_terms WHERE term = ?1");
    query.bind(1, term);
    if (!query.step()) return std::nullopt;
    return query.integer(0);
}

TermRowCursor::TermRowCursor(sqlite::Database& db, std::string_view term)
    : chunks_(db, "SELECT first_id, postings FROM term_index_rows WHERE term = ?1 ORDER BY first_id") {
    chunks_.bind(1, term);
}

bool TermRowCursor::load_chunk() {
    while (offset_ >= bytes_.size()) {
        // A finished statement stepped again would start over.
        if (finished_ || !chunks_.step()) {
            finished_ = true;
            bytes_ = {};
            offset_ = 0;
            return false;
        }
        id_ = chunks_.integer(0);
        bytes_ = chunks_.blob_view(1);
        offset_ = 0;
    }
    return true;
}

std::uint64_t TermRowCursor::read_varint() {
    std::uint64_t value = 0;
    int shift = 0;
    while (offset_ < bytes_.size()) {
        const auto byte = static_cast<unsigned char>(bytes_[offset_++]);
        if (shift < 64) value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) break;
        shift += 7;
    }
    return value;
}

bool TermRowCursor::peek(TermRow& row) {
    if (!pending_) {
        TermRow next_row;
        if (!next(next_row)) return false;
        pending_ = next_row;
    }
    row = *pending_;
    return true;
}

bool TermRowCursor::next(TermRow& row) {
    if (pending_) {
        row = *pending_;
        pending_.reset();
        return true;
    }
    if (!load_chunk()) return false;
    const std::uint64_t value = read_varint();
    id_ += static_cast<std::int64_t>(value >> 2);
    row.id = id_;
    const auto code = static_cast<std::uint32_t>(value & 3);
    row.count = code != 0 ? code : static_cast<std::uint32_t>(read_varint() + 4);
    return true;
}

bool TermRowCursor::take_counts(std::int64_t first_id, std::int64_t last_id, std::uint32_t* counts) {
    if (pending_) {
        if (pending_->id > last_id) return true;
        if (pending_->id >= first_id) counts[pending_->id - first_id] = pending_->count;
        pending_.reset();
    }
    // The common case decoded inline: a one-byte row (a gap below 32 and a
    // count below 4) is most of a common word's rows. Position and id stay in
    // locals through a chunk.
    while (load_chunk()) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(bytes_.data());
        const std::size_t size = bytes_.size();
        std::size_t offset = offset_;
        std::int64_t id = id_;
        const auto read = [&]() {
            std::uint64_t value = 0;
            int shift = 0;
            while (offset < size) {
                const unsigned char byte = bytes[offset++];
                if (shift < 64) value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
                if (!(byte & 0x80)) break;
                shift += 7;
            }
            return value;
        };
        while (offset < size) {
            const std::uint64_t value = bytes[offset] < 0x80 ? bytes[offset++] : read();
            id += static_cast<std::int64_t>(value >> 2);
            auto count = static_cast<std::uint32_t>(value & 3);
            if (count == 0) count = static_cast<std::uint32_t>(read() + 4);
            if (id > last_id) {
                // Left for the next call, as next() would find it.
                pending_ = TermRow{id, count};
                offset_ = offset;
                id_ = id;
                return true;
            }
            if (id >= first_id) counts[id - first_id] = count;
        }
        offset_ = offset;
        id_ = id;
    }
    return false;
}

RowLengthCursor::RowLengthCursor(sqlite::Database& db)
    : chunk_(db, "SELECT lengths FROM term_index_lengths WHERE first_id = ?1") {}

void RowLengthCursor::fill(std::int64_t first_id, std::int64_t last_id, std::uint32_t* stored) {
    std::int64_t id = first_id;
    while (id <= last_id) {
        length_of(id);
        const std::int64_t chunk_last = std::min(last_id, first_id_ + TERM_INDEX_LENGTH_CHUNK - 1);
        std::copy(stored_.begin() + (id - first_id_), stored_.begin() + (chunk_last - first_id_ + 1),
                  stored + (id - first_id));
        if (chunk_last == last_id) break;  // last_id may be the highest id there can be
        id = chunk_last + 1;
    }
}

std::optional<std::uint32_t> RowLengthCursor::length_of(std::int64_t id) {
    const std::int64_t first = length_chunk_of(id);
    if (first != first_id_) {
        chunk_.reset();
        chunk_.bind(1, first);
        stored_.resize(static_cast<std::size_t>(TERM_INDEX_LENGTH_CHUNK));
        if (chunk_.step()) {
            decode_lengths_into(chunk_.blob_view(0), stored_.data());
        } else {
            std::fill(stored_.begin(), stored_.end(), 0u);
        }
        chunk_.reset();
        first_id_ = first;
    }
    const std::uint32_t value = stored_[static_cast<std::size_t>(id - first)];
    if (value == 0) return std::nullopt;
    return value - 1;
}

}  // namespace wendlow::store
