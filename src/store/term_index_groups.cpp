// Row groups of the term index; see the header for the tables.

#include "store/term_index_groups.hpp"

#include <algorithm>

#include "store/index_tables.hpp"
#include "store/term_index.hpp"
#include "store/varints.hpp"

namespace wendlow::store {

namespace {

// Keeps, for each message id, a number standing for its source and cwd and two bits marking user
// and assistant rows, in chunks of 4,096 ids. A full build fills them through RowGroupWriter,
// update_row_groups rewrites only the chunks whose rows changed, and fill_row_roles_once adds role
// bits to an index that has complete groups but not complete roles. Group 0 means no group, so
// deleted rows and gaps read as 0. Readers get the data back as runs, as numbers by id or as one
// bit set. The row_groups and row_roles flags in the state table are set only after the data they
// stand for is written.
constexpr const char* STATE_TABLE = "term_index_state";
constexpr auto CHUNK_IDS = static_cast<std::size_t>(TERM_INDEX_LENGTH_CHUNK);
// One bit an id: 4,096 / 8 = 512 bytes for each role.
constexpr std::size_t CHUNK_BYTES = CHUNK_IDS / 8;
static_assert(CHUNK_IDS % 64 == 0, "role bits fill whole words");

// Sets or clears the bit of `at` in a chunk's role bits of each role.
void set_role_bits(std::string& users, std::string& assistants, std::size_t at, std::string_view role) {
    // Position 10 is byte 1, bit 2 (mask 4). Any role other than the two, the empty one included,
    // clears both bits, which is how a deleted row is wiped.
    const auto mask = static_cast<char>(1u << (at & 7));
    users[at >> 3] = static_cast<char>(role == "user" ? users[at >> 3] | mask : users[at >> 3] & ~mask);
    assistants[at >> 3] =
        static_cast<char>(role == "assistant" ? assistants[at >> 3] | mask : assistants[at >> 3] & ~mask);
}

// The first id of the chunk holding `id`, rounded down for negative ids too, so that id minus the
// result is always 0 to 4,095. 5000 gives 4096; -1 gives -4096, where a plain remainder would give
// 0.
std::int64_t chunk_of(std::int64_t id) {
    return id - ((id % TERM_INDEX_LENGTH_CHUNK) + TERM_INDEX_LENGTH_CHUNK) % TERM_INDEX_LENGTH_CHUNK;
}

// Writes pairs of run length and group. A chunk whose first three ids have group 7 and the rest
// none becomes 3, 7, 4093, 0; a chunk with no groups at all is the single pair 4096, 0.
std::string encode_runs(const std::vector<std::uint32_t>& groups) {
    std::string bytes;
    std::size_t at = 0;
    while (at < groups.size()) {
        std::size_t end = at + 1;
        while (end < groups.size() && groups[end] == groups[at]) ++end;
        append_varint(bytes, end - at);
        append_varint(bytes, groups[at]);
        at = end;
    }
    return bytes;
}

// Fills `groups` (CHUNK_IDS values) from a chunk's runs; ids that no run
// reaches, as in a damaged chunk, get no group.
void decode_runs(std::string_view bytes, std::uint32_t* groups) {
    std::size_t at = 0;
    std::uint64_t run = 0;
    // Varints come one at a time, so this tells whether the next one is a run's length or its
    // group.
    bool have_run = false;
    for_each_varint(bytes, [&](std::uint64_t value) {
        if (!have_run) {
            run = value;
            have_run = true;
            return;
        }
        have_run = false;
        const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK_IDS, at + run));
        std::fill(groups + at, groups + end, static_cast<std::uint32_t>(value));
        at = end;
    });
    std::fill(groups + at, groups + CHUNK_IDS, 0u);
}

// The number of a (source, cwd) pair, added to term_index_groups when new.
class GroupNumbers {
public:
    explicit GroupNumbers(sqlite::Database& db)
        : find_(db, "SELECT id FROM term_index_groups WHERE source = ?1 AND cwd = ?2"),
          add_(db, "INSERT INTO term_index_groups (source, cwd) VALUES (?1, ?2)") {}

    // Looks the pair up and, on a miss, inserts it and looks again, so the second attempt finds
    // the id SQLite gave it. Ids in an empty table start at 1, which leaves 0 free to mean no
    // group.
    std::uint32_t number(std::string_view source, std::string_view cwd) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            find_.bind(1, source).bind(2, cwd);
            const bool found = find_.step();
            const std::int64_t id = found ? find_.integer(0) : 0;
            find_.reset();
            if (found) return static_cast<std::uint32_t>(id);
            add_.bind(1, source).bind(2, cwd).run();
            add_.reset();
        }
        throw sqlite::DatabaseError(0, "could not number a row group");
    }

private:
    sqlite::Statement find_;
    sqlite::Statement add_;
};

}  // namespace

// Can be called on an index that already has the tables. UNIQUE (source, cwd) keeps one number per
// pair and gives GroupNumbers an index to search by.
void create_row_group_tables(sqlite::Database& db) {
    db.exec(
        "CREATE TABLE IF NOT EXISTS term_index_groups (id INTEGER PRIMARY KEY, source TEXT NOT NULL, "
        "cwd TEXT NOT NULL, UNIQUE (source, cwd));"
        "CREATE TABLE IF NOT EXISTS term_index_row_groups (first_id INTEGER PRIMARY KEY, groups BLOB NOT "
        "NULL);"
        "CREATE TABLE IF NOT EXISTS term_index_row_roles (first_id INTEGER PRIMARY KEY, users BLOB NOT "
        "NULL, assistants BLOB NOT NULL);");
}

// The tables are tested first because state_value reads the state table, which an index never
// built does not have. A missing flag counts as not complete.
bool row_groups_complete(sqlite::Database& db) {
    return table_exists(db, "term_index_groups") && table_exists(db, "term_index_row_groups") &&
           table_exists(db, STATE_TABLE) && state_value(db, STATE_TABLE, "row_groups").value_or(0) == 1;
}

bool row_roles_complete(sqlite::Database& db) {
    return table_exists(db, "term_index_row_roles") && table_exists(db, STATE_TABLE) &&
           state_value(db, STATE_TABLE, "row_roles").value_or(0) == 1;
}

// Returns a set in which bit (id & 63) of word (id >> 6) is on for rows of `role`. Gives nullopt,
// not an empty set, for any role but the two stored, when the role bits are not complete, or when
// a chunk starts at ROW_BITS_MAX_ID or above; an empty set means no chunks were read.
std::optional<std::vector<std::uint64_t>> role_row_bits(sqlite::Database& db, std::string_view role) {
    const char* column = role == "user" ? "users" : role == "assistant" ? "assistants" : nullptr;
    if (column == nullptr || !row_roles_complete(db)) return std::nullopt;
    std::vector<std::uint64_t> bits;
    sqlite::Statement chunks(
        db, std::string("SELECT first_id, ") + column + " FROM term_index_row_roles ORDER BY first_id");
    while (chunks.step()) {
        const std::int64_t first = chunks.integer(0);
        const std::string_view bytes = chunks.blob_view(1);
        // Chunks that are negative or do not start on a chunk boundary have no whole-word place in
        // the set and are left out.
        if (first < 0 || first % TERM_INDEX_LENGTH_CHUNK != 0) continue;
        if (first >= ROW_BITS_MAX_ID) return std::nullopt;
        const auto word = static_cast<std::size_t>(first >> 6);
        const std::size_t length = std::min(bytes.size(), CHUNK_BYTES);
        // Grows the set to reach this chunk; ids in chunks that have no stored row stay 0.
        if (bits.size() < word + (length + 7) / 8) bits.resize(word + (length + 7) / 8, 0);
        // Shifting bytes into place keeps the result the same on any byte order. Id 4106 is in
        // chunk 4096 at position 10, so byte 1, bit 2 lands in word 64 as bit 10.
        for (std::size_t b = 0; b < length; ++b)
            bits[word + b / 8] |= std::uint64_t{static_cast<unsigned char>(bytes[b])} << (8 * (b % 8));
    }
    return bits;
}

// Returns the number of rows read, or -1 when there was nothing to do: groups not complete, roles
// already complete, or no messages. With no messages the flag is still set, so the pass is not
// repeated.
std::int64_t fill_row_roles_once(sqlite::Database& db) {
    if (!row_groups_complete(db) || row_roles_complete(db)) return -1;
    create_row_group_tables(db);
    // Clears chunks of an unfinished fill, which would otherwise clash with the plain INSERT on
    // first_id.
    db.exec("DELETE FROM term_index_row_roles");
    sqlite::Statement rows(db, "SELECT id, role FROM messages ORDER BY id");
    sqlite::Statement insert(
        db, "INSERT INTO term_index_row_roles (first_id, users, assistants) VALUES (?1, ?2, ?3)");
    std::int64_t chunk_first = 0;
    // Needed beside chunk_first because 0 is a real chunk start and cannot stand for "none yet".
    bool open = false;
    std::string users;
    std::string assistants;
    const auto flush = [&] {
        if (!open) return;
        insert.bind(1, chunk_first).bind_blob(2, users).bind_blob(3, assistants).run();
        insert.reset();
    };
    std::int64_t count = 0;
    while (rows.step()) {
        const std::int64_t id = rows.integer(0);
        const std::int64_t first = chunk_of(id);
        if (!open || first != chunk_first) {
            flush();
            chunk_first = first;
            open = true;
            users.assign(CHUNK_BYTES, '\0');
            assistants.assign(CHUNK_BYTES, '\0');
        }
        set_role_bits(users, assistants, static_cast<std::size_t>(id - first), rows.text_view(1));
        ++count;
    }
    // The last chunk has no following row to push it out.
    flush();
    set_state(db, STATE_TABLE, "row_roles", 1);
    return count == 0 ? -1 : count;
}

// The tables are created while db_ is being initialised, since SQLite looks up table names when a
// statement is prepared. db_ must therefore stay declared ahead of the two statements, as members
// are initialised in declaration order.
RowGroupWriter::RowGroupWriter(sqlite::Database& db)
    : db_((create_row_group_tables(db), db)),
      insert_chunk_(db, "INSERT INTO term_index_row_groups (first_id, groups) VALUES (?1, ?2)"),
      insert_roles_(db,
                    "INSERT INTO term_index_row_roles (first_id, users, assistants) VALUES (?1, ?2, ?3)") {
    db_.exec(
        "DELETE FROM term_index_groups; DELETE FROM term_index_row_groups; DELETE FROM "
        "term_index_row_roles;");
}

// Rows of one chunk must come together, as they do in id order: coming back to a chunk already
// flushed would insert the same first_id twice and fail.
void RowGroupWriter::add(std::int64_t id, std::string_view source, std::string_view cwd,
                         std::string_view role) {
    const std::int64_t first = chunk_of(id);
    if (chunk_.empty() || first != chunk_first_) {
        flush();
        chunk_first_ = first;
        chunk_.assign(CHUNK_IDS, 0);
        users_.assign(CHUNK_BYTES, '\0');
        assistants_.assign(CHUNK_BYTES, '\0');
    }
    set_role_bits(users_, assistants_, static_cast<std::size_t>(id - first), role);
    std::string key(source);
    // The separator keeps pairs such as ("ab", "c") and ("a", "bc") apart, which would otherwise
    // share a key.
    key += '\0';
    key += cwd;
    auto [it, added] = numbers_.try_emplace(std::move(key), 0);
    if (added) {
        sqlite::Statement insert(db_, "INSERT INTO term_index_groups (source, cwd) VALUES (?1, ?2)");
        insert.bind(1, source).bind(2, cwd).run();
        // Read right after the insert, before another one can change it. Later rows with this pair
        // take the number from numbers_ without touching the table.
        it->second = single_integer(db_, "SELECT last_insert_rowid()");
    }
    chunk_[static_cast<std::size_t>(id - first)] = static_cast<std::uint32_t>(it->second);
}

// An empty chunk_ means no chunk is open, so a second call writes nothing. The role strings are
// left as they are, because add() refills them when it opens the next chunk.
void RowGroupWriter::flush() {
    if (chunk_.empty()) return;
    insert_chunk_.bind(1, chunk_first_).bind_blob(2, encode_runs(chunk_)).run();
    insert_chunk_.reset();
    insert_roles_.bind(1, chunk_first_).bind_blob(2, users_).bind_blob(3, assistants_).run();
    insert_roles_.reset();
    chunk_.clear();
}

void RowGroupWriter::finish() {
    flush();
    set_state(db_, STATE_TABLE, "row_groups", 1);
    set_state(db_, STATE_TABLE, "row_roles", 1);
}

// Rewrites each touched chunk once. With removed {5, 9} and added {9, 4100}, chunk 0 is rewritten
// with 5 cleared and 9 read afresh from messages, and chunk 4096 with 4100 set. Pairs that no row
// holds any more keep their number.
void update_row_groups(sqlite::Database& db, const std::vector<std::int64_t>& removed,
                       const std::vector<std::int64_t>& added) {
    create_row_group_tables(db);
    std::vector<std::int64_t> ids = removed;
    ids.insert(ids.end(), added.begin(), added.end());
    std::sort(ids.begin(), ids.end());
    // A replaced row is in both lists; after this it is handled once, and the lookup in
    // sorted_added makes the added side win.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<std::int64_t> sorted_added = added;
    std::sort(sorted_added.begin(), sorted_added.end());

    GroupNumbers numbers(db);
    sqlite::Statement read_chunk(db, "SELECT groups FROM term_index_row_groups WHERE first_id = ?1");
    sqlite::Statement write_chunk(
        db, "INSERT OR REPLACE INTO term_index_row_groups (first_id, groups) VALUES (?1, ?2)");
    sqlite::Statement row(db, "SELECT source, cwd, role FROM messages WHERE id = ?1");
    // An index whose role bits were never complete keeps none: its role
    // filters are told from the full-text index until it is built again.
    const bool roles = row_roles_complete(db);
    sqlite::Statement read_roles(db,
                                 "SELECT users, assistants FROM term_index_row_roles WHERE first_id = ?1");
    sqlite::Statement write_roles(
        db, "INSERT OR REPLACE INTO term_index_row_roles (first_id, users, assistants) VALUES (?1, ?2, ?3)");
    std::string users;
    std::string assistants;
    std::vector<std::uint32_t> groups(CHUNK_IDS);
    std::size_t i = 0;
    while (i < ids.size()) {
        const std::int64_t first = chunk_of(ids[i]);
        read_chunk.bind(1, first);
        if (read_chunk.step()) {
            decode_runs(read_chunk.blob_view(0), groups.data());
        } else {
            std::fill(groups.begin(), groups.end(), 0u);
        }
        read_chunk.reset();
        if (roles) {
            // Starting from zeroed strings of full length keeps every position writable when the
            // chunk has no row yet or its stored bits are short.
            users.assign(CHUNK_BYTES, '\0');
            assistants.assign(CHUNK_BYTES, '\0');
            read_roles.bind(1, first);
            if (read_roles.step()) {
                const std::string_view old_users = read_roles.blob_view(0);
                const std::string_view old_assistants = read_roles.blob_view(1);
                users.replace(0, std::min(old_users.size(), CHUNK_BYTES), old_users.substr(0, CHUNK_BYTES));
                assistants.replace(0, std::min(old_assistants.size(), CHUNK_BYTES),
                                   old_assistants.substr(0, CHUNK_BYTES));
            }
            read_roles.reset();
        }
        // Consumes all ids of this chunk, and at least one, as `first` came from ids[i]; the outer
        // loop therefore always moves on.
        for (; i < ids.size() && chunk_of(ids[i]) == first; ++i) {
            // These defaults stay for an id that was only removed, or is no longer in messages:
            // group 0 and both role bits off.
            std::uint32_t group = 0;
            std::string role;
            if (std::binary_search(sorted_added.begin(), sorted_added.end(), ids[i])) {
                row.bind(1, ids[i]);
                if (row.step()) {
                    group = numbers.number(row.text_view(0), row.text_view(1));
                    // Copied into a string because the view into the statement does not outlive
                    // the reset below.
                    role = row.text_view(2);
                }
                row.reset();
            }
            groups[static_cast<std::size_t>(ids[i] - first)] = group;
            if (roles) set_role_bits(users, assistants, static_cast<std::size_t>(ids[i] - first), role);
        }
        write_chunk.bind(1, first).bind_blob(2, encode_runs(groups)).run();
        write_chunk.reset();
        if (roles) {
            write_roles.bind(1, first).bind_blob(2, users).bind_blob(3, assistants).run();
            write_roles.reset();
        }
    }
}

// Calls `visit` with first id, last id and group, in ascending order. Chunk 4096 stored as 3, 7,
// 4093, 0 gives (4096, 4098, 7) and (4099, 8191, 0). Runs of group 0 are reported too, and a run
// never crosses a chunk, so equal groups on both sides of a boundary come as two calls.
void for_each_group_run(sqlite::Database& db,
                        const std::function<void(std::int64_t, std::int64_t, std::uint32_t)>& visit) {
    sqlite::Statement chunks(db, "SELECT first_id, groups FROM term_index_row_groups ORDER BY first_id");
    while (chunks.step()) {
        std::int64_t id = chunks.integer(0);
        std::uint64_t run = 0;
        bool have_run = false;
        std::uint64_t left = CHUNK_IDS;
        for_each_varint(chunks.blob_view(1), [&](std::uint64_t value) {
            if (!have_run) {
                // Cuts a run to the ids left in the chunk; once none are left, run is 0 and the
                // pair is skipped.
                run = std::min(value, left);
                have_run = true;
                return;
            }
            have_run = false;
            if (run == 0) return;
            visit(id, id + static_cast<std::int64_t>(run) - 1, static_cast<std::uint32_t>(value));
            left -= run;
            if (left > 0) id += static_cast<std::int64_t>(run);
        });
    }
}

RowGroupCursor::RowGroupCursor(sqlite::Database& db)
    : chunk_(db, "SELECT groups FROM term_index_row_groups WHERE first_id = ?1"), groups_(CHUNK_IDS, 0) {}

// A chunk with no stored row is kept as zeros, so asking for its ids again does not query the
// table again. Chunks are looked up by key, so ids may be asked in any order.
void RowGroupCursor::load(std::int64_t chunk_first) {
    if (loaded_ && chunk_first == first_id_) return;
    chunk_.reset();
    chunk_.bind(1, chunk_first);
    if (chunk_.step()) {
        decode_runs(chunk_.blob_view(0), groups_.data());
    } else {
        std::fill(groups_.begin(), groups_.end(), 0u);
    }
    chunk_.reset();
    first_id_ = chunk_first;
    loaded_ = true;
}

std::uint32_t RowGroupCursor::group_of(std::int64_t id) {
    load(chunk_of(id));
    return groups_[static_cast<std::size_t>(id - first_id_)];
}

// Copies chunk by chunk. For ids 4090 to 4100, chunk 0 fills groups[0] to groups[5] and chunk 4096
// fills groups[6] to groups[10]. The caller's array needs last_id - first_id + 1 places; a
// first_id above last_id writes nothing.
void RowGroupCursor::fill(std::int64_t first_id, std::int64_t last_id, std::uint32_t* groups) {
    std::int64_t id = first_id;
    while (id <= last_id) {
        load(chunk_of(id));
        const std::int64_t chunk_last = std::min(last_id, first_id_ + TERM_INDEX_LENGTH_CHUNK - 1);
        std::copy(groups_.begin() + (id - first_id_), groups_.begin() + (chunk_last - first_id_ + 1),
                  groups + (id - first_id));
        if (chunk_last == last_id) break;
        id = chunk_last + 1;
    }
}

}  // namespace wendlow::store
