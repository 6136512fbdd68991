#pragma once
// What the index remembers of stores that no agent's own locations list: the
// files once given with `refresh --include`, and the project folders whose
// own stores (Crush, the Go OpenCode, Aider) a refresh found. The doctor and
// `sources` look at them as the refresh does, so that a store whose messages
// are indexed is not called missing, nor counted as 0 paths. Read through a
// read-only connection; nothing when there is no index yet.

#include <string>
#include <vector>

namespace wendlow::cli {

struct IndexedStores {
    std::vector<std::string> included_files;  // source "custom", in path order
    std::vector<std::string> project_dirs;    // each once, by source, then path
};

// Never throws: an index that cannot be read remembers nothing.
IndexedStores indexed_stores(const std::string& db_path);

}  // namespace wendlow::cli
