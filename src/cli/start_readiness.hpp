#pragma once
// The guided first run's pieces: what each selected source has on disk before
// the refresh, and whether search is ready after it.

#include <cstdint>
#include <string>
#include <vector>

#include "profiles/source_profile.hpp"
#include "refresh/pipeline.hpp"
#include "store/thread_store.hpp"

namespace wendlow::cli {

struct DiscoveryRow {
    std::string source;
    std::string kind;  // "builtin" or "custom"
    std::int64_t paths = 0;
};

struct StartReadiness {
    std::string status;  // "ready" or "partial"
    std::vector<std::string> missing_indexed_sources;
    std::vector<std::string> errored_sources;
    // Sources with files, every one of them read as it is now, that gave no
    // message (a Cursor store without chats): nothing is missing there.
    std::vector<std::string> sources_without_messages;
};

// One row per selected name, in order with repeats; names that are neither
// built in nor profiles give none. Counts come from the full file lists.
std::vector<DiscoveryRow> source_discovery_rows(const std::vector<std::string>& selected,
                                                const profiles::ProfileMap& profiles,
                                                const std::string& home);

// The sources among the discovery rows' with files but no message in the
// index whose every file the index records as read at its present size and
// modification time.
std::vector<std::string> sources_read_whole(store::ThreadStore& store, const std::vector<DiscoveryRow>& rows,
                                            const profiles::ProfileMap& profiles, const std::string& home);

// Sources with files but no message in the whole index are missing, unless
// they are among `read_whole` (all their files were read and gave nothing:
// they are listed as without messages instead, as the doctor sees them);
// sources with a failed file in this run are errored; either makes the
// status partial.
StartReadiness start_readiness_report(const std::vector<DiscoveryRow>& discovery_rows,
                                      const std::vector<store::SourceCountRow>& stats_rows,
                                      const refresh::RefreshReport& refresh_report,
                                      const std::vector<std::string>& read_whole = {});

}  // namespace wendlow::cli
