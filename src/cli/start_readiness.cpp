/*
 * Turns counts and errors into the verdict of the first run. Message counts are indexed by source,
 * then each discovered source with files but no messages is sorted into one of two lists,
 * depending on whether its files were read whole. Failed sources are added from the refresh
 * report, and the status is derived last from the lists.
 */
#include "cli/start_readiness.hpp"

#include <algorithm>
#include <map>

namespace wendlow::cli {

StartReadiness start_readiness_report(const std::vector<DiscoveryRow>& discovery_rows,
                                      const std::vector<store::SourceCountRow>& stats_rows,
                                      const refresh::RefreshReport& refresh_report,
                                      const std::vector<std::string>& read_whole) {
    std::map<std::string, std::int64_t> messages;
    for (const auto& row : stats_rows) messages[row.source] = row.messages;

    StartReadiness readiness;
    for (const auto& row : discovery_rows) {
        if (row.paths <= 0) continue;
        const auto it = messages.find(row.source);
        // A source absent from the statistics is treated like one with a count of zero.
        if (it != messages.end() && it->second > 0) continue;
        if (std::find(read_whole.begin(), read_whole.end(), row.source) != read_whole.end()) {
            readiness.sources_without_messages.push_back(row.source);
        } else {
            readiness.missing_indexed_sources.push_back(row.source);
        }
    }
    // Taken from the whole report, so a source can be listed as errored without having a discovery
    // row, or while also being missing.
    for (const auto& [source, count] : refresh_report.errored) {
        if (count > 0) readiness.errored_sources.push_back(source);
    }
    // Sources without messages are left out of this test, so they alone still give "ready".
    readiness.status =
        readiness.missing_indexed_sources.empty() && readiness.errored_sources.empty() ? "ready" : "partial";
    return readiness;
}

}  // namespace wendlow::cli
