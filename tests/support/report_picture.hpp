#pragma once
// A refresh's report as lines of text, every field of it, so that two runs
// that must end alike are compared in one assertion that shows what differs.

#include <string>
#include <vector>

#include "refresh/pipeline.hpp"

namespace wendlow::testing {

inline std::vector<std::string> report_picture(const refresh::RefreshReport& report) {
    std::vector<std::string> lines{"added " + std::to_string(report.added),
                                   "rebuilt " + std::to_string(report.rebuilt_fts),
                                   "marked " + std::to_string(report.marked_for_text_rules),
                                   "unspaced filled " + std::to_string(report.unspaced_rows_filled),
                                   "roles filled " + std::to_string(report.role_rows_filled),
                                   "unknown source " + report.unknown_source};
    for (const auto& [name, count] : report.counts)
        lines.push_back("read " + name + " " + std::to_string(count));
    for (const auto& [name, count] : report.skipped)
        lines.push_back("skipped " + name + " " + std::to_string(count));
    for (const auto& [name, count] : report.errored)
        lines.push_back("errored " + name + " " + std::to_string(count));
    for (const auto& [name, count] : report.pruned)
        lines.push_back("pruned " + name + " " + std::to_string(count));
    for (const auto& error : report.errors)
        lines.push_back("error " + error.source + " " + error.path + " " + error.error);
    return lines;
}

}  // namespace wendlow::testing
