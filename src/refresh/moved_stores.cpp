#include "refresh/moved_stores.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wendlow::refresh {

namespace {

// (old name, new name) of the stores that changed source.
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> RENAMED = {{{"crush", "opencode-go"}}};

}  // namespace

std::int64_t drop_stores_indexed_under_old_names(store::ThreadStore& store) {
    std::int64_t dropped = 0;
    for (const auto& [old_name, new_name] : RENAMED) {
        // Two seeks of the (source, path) key per file of the old name: a
        // refresh with nothing to drop costs next to nothing.
        std::vector<std::string> paths;
        {
            sqlite::Statement both(store.conn(),
                                   "SELECT o.path FROM indexed_files o JOIN indexed_files n "
                                   "ON n.source = ?2 AND n.path = o.path WHERE o.source = ?1");
            both.bind(1, old_name).bind(2, new_name);
            while (both.step()) paths.push_back(both.text(0));
        }
        for (const std::string& path : paths) store.delete_file(std::string(old_name), path);
        dropped += static_cast<std::int64_t>(paths.size());
    }
    return dropped;
}

}  // namespace wendlow::refresh
