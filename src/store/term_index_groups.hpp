#pragma once
// Row groups of the term index: every row's (source, cwd) pair as a small
// number, so that a search filtered by source or working directory can tell
// which matching rows pass without reading each one from `messages`.
//
// A refresh writes a file's messages together, and a file has one source and
// usually one working directory, so the group numbers of consecutive ids come
// in long runs. They are kept as runs, TERM_INDEX_LENGTH_CHUNK ids a chunk:
// a few dozen bytes for a chunk of a few thousand rows.
//
// Tables, written with the rest of the term index and current exactly when it
// is (term_index_is_current):
// - term_index_groups: each (source, cwd) pair met, numbered from 1;
// - term_index_row_groups: per chunk of ids, varint pairs (run length, group),
//   group 0 for ids without a row, covering the chunk's ids in order;
// - the state row "row_groups" = 1 in term_index_state once every row has its
//   group (an index built before groups existed has none and is built again);
// - term_index_row_roles: per chunk of ids, a bit per id for the rows whose
//   role is "user" and one for "assistant" (bit id - first_id of the chunk,
//   least significant first), so that a role filter costs a read of a few
//   hundred bytes per chunk rather than of every row of the role; the state
//   row "row_roles" = 1 once every row has its bits (an older index has
//   none until its next refresh gives them, fill_row_roles_once; until then
//   a role filter is told from the full-text index).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sqlite/connection.hpp"

namespace wendlow::store {

// Creates the tables when missing. Throws DatabaseError.
void create_row_group_tables(sqlite::Database& db);

// True when every row indexed has its group (the term index may still be
// behind the messages: ask term_index_is_current for that).
bool row_groups_complete(sqlite::Database& db);

// Writes every row's group afresh, rows given in ascending id order; the
// tables are cleared first. Throws DatabaseError.
class RowGroupWriter {
public:
    explicit RowGroupWriter(sqlite::Database& db);
    void add(std::int64_t id, std::string_view source, std::string_view cwd, std::string_view role);
    // Writes the last chunk and marks the groups complete.
    void finish();

private:
    void flush();

    sqlite::Database& db_;
    sqlite::Statement insert_chunk_;
    std::unordered_map<std::string, std::int64_t> numbers_;  // source + '\0' + cwd
    std::int64_t chunk_first_ = 0;
    std::vector<std::uint32_t> chunk_;  // group of each id of the chunk, 0: no row
    sqlite::Statement insert_roles_;
    std::string users_;       // the chunk's bits of "user" rows
    std::string assistants_;  // and of "assistant" rows
};

// True when every row indexed has its role bits.
bool row_roles_complete(sqlite::Database& db);

// Gives every row its role bits when the row groups are complete and the
// bits are not (an index built before it kept them), so that a role filter
// is told from them at once rather than after the next full build; the
// bits equal what that build would write. The number of rows read, or -1
// when there was nothing to do or no row. Throws DatabaseError.
std::int64_t fill_row_roles_once(sqlite::Database& db);

// Bits by row id are kept for ids below this (a 16 MB bitmap at most); an
// index holding a larger id has its filters told another way.
inline constexpr std::int64_t ROW_BITS_MAX_ID = std::int64_t{1} << 27;

// The rows whose role is exactly `role` (compared byte for byte, as the
// search statements compare it): bit id % 64 of word id / 64. Empty optional
// when the bits cannot tell: a role other than "user" or "assistant", an
// index without complete role bits, or a row id from ROW_BITS_MAX_ID on. Throws DatabaseError.
std::optional<std::vector<std::uint64_t>> role_row_bits(sqlite::Database& db, std::string_view role);

// Sets the groups of `removed` ids to none and reads those of `added` ids from
// `messages` (an id in both is added). Throws DatabaseError.
void update_row_groups(sqlite::Database& db, const std::vector<std::int64_t>& removed,
                       const std::vector<std::int64_t>& added);

// Calls visit(first id, last id, group) for every run of ids with one group,
// in ascending order, runs of ids without a row (group 0) included. Throws
// DatabaseError.
void for_each_group_run(sqlite::Database& db,
                        const std::function<void(std::int64_t, std::int64_t, std::uint32_t)>& visit);

// Reads row groups for id ranges asked in ascending order, a chunk at a time.
class RowGroupCursor {
public:
    explicit RowGroupCursor(sqlite::Database& db);
    // Writes the group of every id from `first_id` to `last_id` (0: no row) to
    // groups[id - first_id].
    void fill(std::int64_t first_id, std::int64_t last_id, std::uint32_t* groups);
    std::uint32_t group_of(std::int64_t id);

private:
    void load(std::int64_t chunk_first);

    sqlite::Statement chunk_;
    std::int64_t first_id_ = -1;
    bool loaded_ = false;
    std::vector<std::uint32_t> groups_;
};

}  // namespace wendlow::store
