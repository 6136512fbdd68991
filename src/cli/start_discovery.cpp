// What each selected source has on disk, counted before the refresh.

#include "cli/start_readiness.hpp"
#include "sources/registry.hpp"

namespace wendlow::cli {

std::vector<DiscoveryRow> source_discovery_rows(const std::vector<std::string>& selected,
                                                const profiles::ProfileMap& profiles,
                                                const std::string& home) {
    std::vector<DiscoveryRow> rows;
    for (const auto& name : selected) {
        if (const auto source = sources::resolve_source(name, profiles, home)) {
            rows.push_back({name, source->kind == sources::SourceKind::Builtin ? "builtin" : "custom",
                            static_cast<std::int64_t>(source->list_files().size())});
        }
    }
    return rows;
}

}  // namespace wendlow::cli
