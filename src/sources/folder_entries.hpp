#pragma once
// The entries directly inside one folder, for the stores whose layout is
// fixed (a session per folder, an event per file): no walk below them.

#include <string>
#include <vector>

namespace wendlow::sources {

struct FolderEntry {
    std::string name;
    std::string path;
    bool is_folder = false;  // a folder itself, not a link to one
};

// The folder's entries in no particular order; nothing for a missing or
// unreadable folder, and the entries read before an error stopped the listing.
// The kinds come from the listing itself, without a stat per entry where the
// file system gives them.
std::vector<FolderEntry> folder_entries(const std::string& dir);

}  // namespace wendlow::sources
