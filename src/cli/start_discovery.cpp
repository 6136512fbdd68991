// What each selected source has on disk, counted before the refresh.

#include "cli/start_readiness.hpp"
#include "sources/catalogue.hpp"
#include "sources/profile_reader.hpp"

namespace wendlow::cli {

std::vector<DiscoveryRow> source_discovery_rows(const std::vector<std::string>& selected,
                                                const profiles::ProfileMap& profiles,
                                                const std::string& home) {
    std::vector<DiscoveryRow> rows;
    for (const auto& name : selected) {
        // Built-in names win over a hand-written profile of the same name, as
        // in the refresh itself.
        if (sources::is_builtin_source(name)) {
            rows.push_back(
                {name, "builtin", static_cast<std::int64_t>(sources::source_paths(name, home).size())});
        } else if (const auto it = profiles.find(name); it != profiles.end()) {
            rows.push_back({name, "custom",
                            static_cast<std::int64_t>(sources::source_profile_paths(it->second).size())});
        }
    }
    return rows;
}

}  // namespace wendlow::cli
