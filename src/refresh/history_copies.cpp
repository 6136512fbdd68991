/*
 * Removes history rows that duplicate indexed transcripts, and marks histories for rereading. Both
 * functions take their files from the index's own path list, so a transcript gone from disk still
 * counts while its record remains.
 */
#include "refresh/history_copies.hpp"

#include <string>
#include <unordered_set>
#include <vector>

#include "paths/path_parts.hpp"
#include "sources/jsonl_adapters.hpp"
#include "store/index_queries.hpp"

namespace wendlow::refresh {

namespace {

constexpr const char* CLAUDE = "claude";

}  // namespace

std::int64_t drop_history_copies_of_indexed_sessions(store::ThreadStore& store) {
    std::vector<std::string> histories;
    std::unordered_set<std::string> transcripts;  // a transcript's name is its session's id
    // Sorts all paths before deleting, since a history may be listed ahead of the transcripts it
    // is compared with.
    for (std::string& path : store::indexed_paths_of_source(store.conn(), CLAUDE)) {
        if (sources::is_claude_history_file(path)) {
            histories.push_back(std::move(path));
        } else {
            transcripts.insert(paths::file_stem(path));
        }
    }
    std::int64_t dropped = 0;
    for (const std::string& history : histories) {
        std::vector<std::int64_t> ids;
        {
            // The inner block ends this SELECT before delete_rows changes the table it reads.
            sqlite::Statement rows(store.conn(),
                                   "SELECT id, thread_id FROM messages WHERE source = ?1 AND path = ?2");
            rows.bind(1, CLAUDE).bind(2, history);
            while (rows.step())
                if (transcripts.count(rows.text(1)) != 0) ids.push_back(rows.integer(0));
        }
        store.delete_rows(ids);
        dropped += static_cast<std::int64_t>(ids.size());
    }
    return dropped;
}

void read_histories_again(store::ThreadStore& store) {
    for (const std::string& path : store::indexed_paths_of_source(store.conn(), CLAUDE)) {
        if (!sources::is_claude_history_file(path)) continue;
        // Without its saved tail the history cannot be read on from where it stopped.
        store.delete_file_tail(CLAUDE, path);
        // No real file has size -1, so the fingerprint comparison fails even for an untouched
        // history.
        sqlite::Statement mark(store.conn(),
                               "UPDATE indexed_files SET size = -1 WHERE source = ?1 AND path = ?2");
        mark.bind(1, CLAUDE).bind(2, path).run();
    }
}

}  // namespace wendlow::refresh
