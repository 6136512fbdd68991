// `start`: the guided first run. Shows where the index lives and what each
// source has, refreshes exactly as `refresh` does, and gives a verdict.

#include <iostream>

#include "cli/commands.hpp"
#include "cli/profiles_for_command.hpp"
#include "cli/refresh_command.hpp"
#include "cli/start_readiness.hpp"
#include "cli/start_suggestion.hpp"
#include "paths/locations.hpp"
#include "present/refresh_progress.hpp"
#include "refresh/pipeline.hpp"
#include "store/thread_store.hpp"

namespace wendlow::cli {

namespace {

// The separator goes in only once there is text, so codex and pi give "codex, pi" and no names
// give an empty string; the callers test for an empty list first, so no label is printed without
// names.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

}  // namespace

int cmd_start(const CliArgs& args) {
    const auto profiles = load_profiles_for_cli(args.config);
    if (!profiles) return 1;
    const auto selected = selected_refresh_sources(args, *profiles);
    // Unlike `refresh`, nothing is done at all when a name is unknown: the
    // index is not even opened.
    if (const auto unknown = refresh::unknown_selected_sources(selected, *profiles); !unknown.empty()) {
        // Only the first unknown name is shown, even when several were given.
        std::cout << "Unknown source: " << unknown.front() << "\n";
        return 1;
    }

    warn_missing_include_paths(args.include);
    // Taken before the refresh and used three times: for the list printed now, for finding the
    // sources read whole, and for the verdict. All three therefore speak of the same files, even
    // if one appears meanwhile.
    const auto discovery = source_discovery_rows(selected, *profiles, args.home);
    std::cout << "Wendlow setup\n"
              << "Index: " << paths::normalize_user_path(args.db) << "\n"
              << "Wendlow reads local transcripts and writes only its own SQLite search index.\n"
              << "Detected sources:\n";
    for (const std::string& line : discovery_lines(discovery)) std::cout << line << "\n";
    // `std::endl` flushes, so the line is on screen before the refresh begins its work.
    std::cout << "Indexing..." << std::endl;

    // Declared outside the block because the verdict below needs them after the store has been
    // closed at the block's end.
    refresh::RefreshReport report;
    std::int64_t total = 0;
    std::vector<store::SourceCountRow> stats;
    std::vector<std::string> read_whole;
    std::string try_word;
    {
        store::ThreadStore store(args.db);
        present::TerminalProgress progress;
        report = refresh_for_command(store, args, *profiles, progress.observer());
        // The progress display has to go before the report is printed, or the two would mix on the
        // terminal.
        progress.erase();
        refresh::print_refresh_report(report, args.db);
        store.mark_sources_checked(refresh::refreshed_source_names(selected, args.include),
                                   refresh::now_utc_iso());
        // This and the reads below come after the refresh, so they see what it has just written as
        // well as what earlier runs left in the index.
        total = store.message_count();
        stats = store.stats();
        read_whole = sources_read_whole(store, discovery, *profiles, args.home);
        try_word = suggested_query(store.conn());
    }

    const StartReadiness readiness = start_readiness_report(discovery, stats, report, read_whole);
    // `total` counts the whole index, not this run: a refresh that adds nothing still passes when
    // older messages are there. An empty index ends here with 1, whatever the readiness says.
    if (total <= 0) {
        std::cout << "Not ready: no searchable messages were indexed.\n"
                  << "Run `wendlow doctor` for details.\n";
        return 1;
    }
    // A partial result still returns 0, since there is something to search. Either list can be the
    // cause alone, so each is printed only when it has names.
    if (readiness.status == "partial") {
        std::cout << "Partially ready.\n";
        if (!readiness.missing_indexed_sources.empty()) {
            std::cout << "Missing indexed sources: " << joined(readiness.missing_indexed_sources) << "\n";
        }
        if (!readiness.errored_sources.empty()) {
            std::cout << "Sources with errors: " << joined(readiness.errored_sources) << "\n";
        }
        std::cout << "Run `wendlow doctor` for details.\n";
    } else {
        std::cout << "Ready.\n";
    }
    // Printed after both verdicts, as these sources do not make the status partial.
    if (!readiness.sources_without_messages.empty()) {
        std::cout << "Sources with files but no messages: " << joined(readiness.sources_without_messages)
                  << "\n";
    }
    // A word of the latest prompt: a first search that is sure to find something.
    std::cout << "Try:\n";
    // Empty when none of the prompts looked at has a fitting word; then only `pick` is offered.
    if (!try_word.empty()) std::cout << "  wendlow search " << try_word << "\n";
    std::cout << "  wendlow pick\n";
    return 0;
}

}  // namespace wendlow::cli
