/*
 * Finds a source's stored paths that share a stem with a listed file but are not listed
 * themselves, then deletes them through the store.
 */
#include "refresh/superseded_files.hpp"

#include <set>

#include "paths/path_parts.hpp"

namespace wendlow::refresh {

std::int64_t drop_superseded_session_files(store::ThreadStore& store, const std::string& source,
                                           const std::vector<std::string>& listed) {
    const std::set<std::string> listed_paths(listed.begin(), listed.end());
    std::set<std::string> listed_stems;
    for (const std::string& path : listed) listed_stems.insert(paths::file_stem(path));
    std::vector<std::string> superseded;
    {
        // The block finalizes this SELECT before any delete runs, so no row is removed under an
        // open cursor.
        sqlite::Statement files(store.conn(), "SELECT path FROM indexed_files WHERE source = ?");
        files.bind(1, source);
        while (files.step()) {
            std::string path = files.text(0);
            if (path.empty() || listed_paths.count(path) != 0) continue;
            // With only a/7.jsonl listed, a stored a/7.txt goes and a/8.txt stays; an empty
            // listing removes nothing.
            if (listed_stems.count(paths::file_stem(path)) != 0) superseded.push_back(std::move(path));
        }
    }
    for (const std::string& path : superseded) store.delete_file(source, path);
    return static_cast<std::int64_t>(superseded.size());
}

}  // namespace wendlow::refresh
