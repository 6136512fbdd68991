#include "sources/folder_entries.hpp"

#include <filesystem>
#include <system_error>

namespace wendlow::sources {

namespace fs = std::filesystem;

std::vector<FolderEntry> folder_entries(const std::string& dir) {
    std::vector<FolderEntry> out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        std::error_code link_ec;
        std::error_code dir_ec;
        const bool folder = !entry.is_symlink(link_ec) && !link_ec && entry.is_directory(dir_ec) && !dir_ec;
        std::string path = dir;
        if (path.empty() || path.back() != fs::path::preferred_separator)
            path += fs::path::preferred_separator;
        std::string name = entry.path().filename().string();
        path += name;
        out.push_back({std::move(name), std::move(path), folder});
    }
    return out;
}

}  // namespace wendlow::sources
