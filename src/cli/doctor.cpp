// `doctor`: can every agent store be found and read, and does the index hold
// what those stores hold? It reports in text or as one JSON line and ends with
// status 0 whatever the verdict; only a broken profile file gives 1.

#include <iostream>
#include <string>

#include "cli/commands.hpp"
#include "cli/doctor_report.hpp"
#include "cli/indexed_stores.hpp"
#include "cli/profiles_for_command.hpp"
#include "json/json.hpp"
#include "present/redaction.hpp"
#include "profiles/source_profile.hpp"

namespace wendlow::cli {

namespace {

// Paths and error texts come from the file system and may hold control
// characters; terminal_safe keeps them from acting on the terminal.
std::string doctor_text(const std::vector<SourceHealth>& report, const IndexReadiness& index) {
    std::string out = "Sources\n";
    for (const auto& entry : report) {
        out += "  " + entry.source + ": " + entry.status + " (" + std::to_string(entry.paths_with_messages) +
               "/" + std::to_string(entry.paths) + " paths with messages)\n";
        if (entry.note) out += "  note: " + present::terminal_safe(entry.source) + ": " + *entry.note + "\n";
        for (const auto& failure : entry.errors)
            out += "  error: " + present::terminal_safe(failure.path) + " " +
                   present::terminal_safe(failure.error) + "\n";
    }
    out += "Index\n";
    out += "  db: " + present::terminal_safe(index.db) + "\n";
    out += "  status: " + index.status + "\n";
    out += "  messages: " + std::to_string(index.messages) + "\n";
    for (const auto& count : index.sources) {
        out += "  " + present::terminal_safe(count.source) + ": " + std::to_string(count.messages) +
               " messages, " + std::to_string(count.threads) + " threads\n";
    }
    if (!index.missing_indexed_sources.empty()) {
        out += "  missing indexed sources: ";
        for (std::size_t i = 0; i < index.missing_indexed_sources.size(); ++i) {
            if (i > 0) out += ", ";
            out += index.missing_indexed_sources[i];
        }
        out += "\n";
    }
    const IndexFreshness& freshness = index.freshness;
    if (freshness.missing_files > 0 || freshness.stale_files > 0 || freshness.deleted_files > 0) {
        out += "  freshness: " + std::to_string(freshness.missing_files) + " missing, " +
               std::to_string(freshness.stale_files) + " stale, " + std::to_string(freshness.deleted_files) +
               " deleted\n";
        for (std::size_t i = 0; i < freshness.samples.size() && i < MAX_TEXT_SAMPLES; ++i) {
            const auto& sample = freshness.samples[i];
            out += "  stale: " + present::terminal_safe(sample.source) + " " +
                   present::terminal_safe(sample.path) + " (" + sample.reason + ")\n";
        }
        if (!freshness.action.empty()) out += "  freshness action: " + freshness.action + "\n";
    }
    if (!index.action.empty()) out += "  action: " + index.action + "\n";
    return out;
}

}  // namespace

int cmd_doctor(const CliArgs& args) {
    auto profiles = load_profiles_for_cli(args.config);
    if (!profiles) return 1;
    const auto report = source_health_report(args.home, *profiles, indexed_stores(args.db));
    const IndexReadiness index = index_readiness_report(args.db, report);
    if (args.json) {
        std::cout << json::to_json_line(doctor_json(report, index)) << "\n";
    } else {
        std::cout << doctor_text(report, index);
    }
    return 0;
}

}  // namespace wendlow::cli
