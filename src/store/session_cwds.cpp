/*
 * Gathers the distinct, non-empty folders of messages, sorted by bytes, either for each session's
 * first row or for the whole table. Both quick routes need a complete term index, complete row
 * groups and a stored indexed_max; lacking one of these, the session route reads rows instead and
 * the whole-table route returns nullopt. Ids up to indexed_max that are not in term_index_removed
 * are described by the groups, and rows outside that set are read from messages.
 */
#include "store/session_cwds.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "store/index_tables.hpp"
#include "store/term_index_groups.hpp"

namespace wendlow::store {

namespace {

constexpr const char* TERM_STATE = "term_index_state";

// Calls visit(thread_id, id) for the first row of every session of each
// source, one index seek per session.
template <typename Visit>
void for_each_session_first_row(sqlite::Database& db, const std::vector<std::string>& sources,
                                const char* columns, Visit visit) {
    // ORDER BY names only thread_id, so it is the walk along this index that makes the earliest
    // row of a session come back. INDEXED BY makes SQLite refuse the statement rather than choose
    // another plan.
    sqlite::Statement next(db,
                           std::string("SELECT thread_id, ") + columns +
                               " FROM messages INDEXED BY idx_messages_source_thread WHERE source = ?1 AND "
                               "thread_id > ?2 ORDER BY thread_id LIMIT 1");
    for (const auto& source : sources) {
        std::string thread;
        while (true) {
            next.reset();
            next.bind(1, source).bind(2, thread);
            if (!next.step()) break;
            // The next seek starts strictly after this thread, which skips the session's other
            // rows: threads a, a, b give a, then b, then no row.
            thread = next.text(0);
            visit(next);
        }
    }
}

// Distinct texts, gathered without making a string for one already held:
// the row groups name each folder once per source, and rows repeat theirs.
class DistinctTexts {
public:
    void add(std::string_view text) {
        if (!text.empty() && texts_.find(text) == texts_.end()) texts_.emplace(text);
    }
    // In byte order, as a std::set would give them.
    std::vector<std::string> sorted() && {
        // Set elements are const, so each node is extracted before its string can be moved out.
        // This empties the set, hence the && on the method.
        std::vector<std::string> out;
        out.reserve(texts_.size());
        while (!texts_.empty()) out.push_back(std::move(texts_.extract(texts_.begin()).value()));
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    // The transparent hash and std::equal_to<> are both needed for find to take a string_view
    // without building a string.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> texts_;
};

}  // namespace

std::vector<std::string> session_first_cwds_by_rows(sqlite::Database& db,
                                                    const std::vector<std::string>& sources) {
    std::set<std::string> cwds;
    for_each_session_first_row(db, sources, "cwd", [&](const sqlite::Statement& row) {
        if (std::string cwd = row.text(1); !cwd.empty()) cwds.insert(std::move(cwd));
    });
    return {cwds.begin(), cwds.end()};
}

std::vector<std::string> session_first_cwds(sqlite::Database& db, const std::vector<std::string>& sources) {
    if (!table_exists(db, TERM_STATE) || state_value(db, TERM_STATE, "complete").value_or(0) != 1 ||
        !row_groups_complete(db))
        return session_first_cwds_by_rows(db, sources);
    const std::optional<std::int64_t> indexed_max = state_value(db, TERM_STATE, "indexed_max");
    if (!indexed_max) return session_first_cwds_by_rows(db, sources);

    // The id alone is in the index: no row is read here.
    std::vector<std::int64_t> first_ids;
    for_each_session_first_row(db, sources, "id",
                               [&](const sqlite::Statement& row) { first_ids.push_back(row.integer(1)); });
    // The ids arrive by source and thread; sorting lets the lookups below move forward through the
    // table.
    std::sort(first_ids.begin(), first_ids.end());

    // Triggers note here the ids replaced, deleted or updated since the last index update, whose
    // groups may be out of date.
    std::unordered_set<std::int64_t> stale;
    {
        sqlite::Statement removed(db, "SELECT id FROM term_index_removed");
        while (removed.step()) stale.insert(removed.integer(0));
    }
    std::unordered_map<std::uint32_t, std::string> group_cwds;
    {
        sqlite::Statement groups(db, "SELECT id, cwd FROM term_index_groups");
        while (groups.step())
            group_cwds.emplace(static_cast<std::uint32_t>(groups.integer(0)), groups.text(1));
    }
    std::set<std::string> cwds;
    sqlite::Statement cwd_of(db, "SELECT cwd FROM messages WHERE id = ?1");
    // Adds the folder from the row itself; an id with no row adds nothing.
    auto read_row = [&](std::int64_t id) {
        cwd_of.reset();
        cwd_of.bind(1, id);
        if (cwd_of.step()) {
            if (std::string cwd = cwd_of.text(0); !cwd.empty()) cwds.insert(std::move(cwd));
        }
    };
    RowGroupCursor cursor(db);
    for (const std::int64_t id : first_ids) {
        // With indexed_max 500, id 501 is read from its row, and so is 300 if it is stale;
        // otherwise 300 uses its group.
        if (id > *indexed_max || id < 1 || stale.count(id) != 0) {
            read_row(id);
            continue;
        }
        const auto group = group_cwds.find(cursor.group_of(id));
        if (group == group_cwds.end()) {
            read_row(id);  // no group for a row that exists: trust the row
        } else if (!group->second.empty()) {
            // An empty folder in a group is an answer too: the row names none, so it is not read.
            cwds.insert(group->second);
        }
    }
    return {cwds.begin(), cwds.end()};
}

// Groups are read whole, without checking for stale ids, so a folder that only changed or deleted
// rows named can still appear.
std::optional<std::vector<std::string>> message_cwds(sqlite::Database& db) {
    const bool groups_current = table_exists(db, TERM_STATE) &&
                                state_value(db, TERM_STATE, "complete").value_or(0) == 1 &&
                                row_groups_complete(db);
    const std::optional<std::int64_t> indexed_max =
        groups_current ? state_value(db, TERM_STATE, "indexed_max") : std::nullopt;
    if (!indexed_max) return std::nullopt;
    DistinctTexts cwds;
    auto add = [&](sqlite::Statement& query) {
        while (query.step()) cwds.add(query.text_view(0));
    };
    sqlite::Statement groups(db, "SELECT cwd FROM term_index_groups");
    add(groups);
    sqlite::Statement newer(db, "SELECT cwd FROM messages WHERE id > ?1");
    newer.bind(1, *indexed_max);
    add(newer);
    // The join drops removed ids that no longer have a row and gives the present folder of those
    // that do.
    sqlite::Statement changed(db,
                              "SELECT m.cwd FROM term_index_removed AS r JOIN messages AS m ON m.id = r.id");
    add(changed);
    return std::move(cwds).sorted();
}

}  // namespace wendlow::store
