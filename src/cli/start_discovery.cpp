// What each selected source has on disk, counted before the refresh.

#include <filesystem>

#include "cli/start_readiness.hpp"
#include "paths/file_fingerprint.hpp"
#include "sources/registry.hpp"

namespace wendlow::cli {

std::vector<DiscoveryRow> source_discovery_rows(const std::vector<std::string>& selected,
                                                const profiles::ProfileMap& profiles,
                                                const std::string& home) {
    std::vector<DiscoveryRow> rows;
    for (const auto& name : selected) {
        // A name that resolves to nothing is skipped without a row, so the result can be shorter
        // than `selected`.
        if (const auto source = sources::resolve_source(name, profiles, home)) {
            rows.push_back({name, source->kind == sources::SourceKind::Builtin ? "builtin" : "custom",
                            static_cast<std::int64_t>(source->list_files().size())});
        }
    }
    return rows;
}

// Only sources without messages are looked at: the others are not missing
// whatever their files say.
std::vector<std::string> sources_read_whole(store::ThreadStore& store, const std::vector<DiscoveryRow>& rows,
                                            const profiles::ProfileMap& profiles, const std::string& home) {
    std::vector<std::string> names;
    for (const auto& row : rows) {
        // The count in the row dates from before the refresh, while the message count is asked of
        // the store now.
        if (row.paths <= 0 || store.message_count(row.source) > 0) continue;
        const auto source = sources::resolve_source(row.source, profiles, home);
        if (!source) continue;
        bool whole = true;
        for (const auto& path : source->list_files()) {
            try {
                const auto fingerprint = paths::file_fingerprint(path);
                // The fingerprint is taken from the disk at this moment, so a file that changed
                // after the refresh read it does not count as current.
                whole = store.file_is_current(row.source, path, fingerprint.mtime_ns, fingerprint.size);
            } catch (const std::filesystem::filesystem_error&) {
                // A file that vanished or cannot be examined counts as not read, which keeps its
                // source out of the result instead of ending the command.
                whole = false;
            }
            // Stopping here also protects the answer: `whole` is overwritten for each file, so a
            // later current file would hide this failure.
            if (!whole) break;
        }
        if (whole) names.push_back(row.source);
    }
    return names;
}

}  // namespace wendlow::cli
