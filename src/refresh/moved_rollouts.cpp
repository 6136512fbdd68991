/*
 * Groups the indexed Codex paths by file name less ".zst" and, where at least one file of a group
 * still exists, deletes the gone ones from the index.
 */
#include "refresh/moved_rollouts.hpp"

#include <map>
#include <string>
#include <vector>

#include "paths/file_fingerprint.hpp"
#include "paths/path_parts.hpp"

namespace wendlow::refresh {

namespace {

std::string rollout_name(const std::string& path) {
    std::string name = paths::path_components(path, paths::host_path_style()).back();
    // "a.jsonl.zst" and "a.jsonl" both give "a.jsonl"; a file named just ".zst" keeps its name.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".zst") == 0) name.resize(name.size() - 4);
    return name;
}

}  // namespace

std::int64_t drop_moved_codex_rollouts(store::ThreadStore& store) {
    std::map<std::string, std::vector<std::string>> by_name;
    {
        // Paths are collected first, so this query's scope ends before delete_file changes the
        // index.
        sqlite::Statement files(store.conn(), "SELECT path FROM indexed_files WHERE source = 'codex'");
        while (files.step()) {
            std::string path = files.text(0);
            if (path.empty()) continue;
            by_name[rollout_name(path)].push_back(std::move(path));
        }
    }
    std::int64_t dropped = 0;
    for (const auto& [name, files] : by_name) {
        if (files.size() < 2) continue;
        std::vector<std::string> gone;
        bool kept = false;
        for (const std::string& path : files) {
            if (paths::file_is_gone(path))
                gone.push_back(path);
            else
                kept = true;
        }
        // With every file of the name gone, the index keeps its records of them all.
        if (!kept) continue;
        for (const std::string& path : gone) store.delete_file("codex", path);
        dropped += static_cast<std::int64_t>(gone.size());
    }
    return dropped;
}

}  // namespace wendlow::refresh
