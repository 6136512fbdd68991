// `refresh` and its alias `index`: bring the index up to date and report.

#include <filesystem>
#include <iostream>
#include <string>

#include "cli/commands.hpp"
#include "cli/profiles_for_command.hpp"
#include "cli/refresh_command.hpp"
#include "paths/home_tilde.hpp"
#include "present/refresh_progress.hpp"
#include "profiles/source_profile.hpp"
#include "refresh/pipeline.hpp"
#include "sources/catalogue.hpp"
#include "store/thread_store.hpp"

namespace wendlow::cli {

namespace {

// Brings the index up to date from the command line. cmd_refresh loads the profiles and hands over
// to refresh_index, which warns about missing paths, opens the store, runs refresh_for_command and
// erases the progress display before the report is printed. An unknown source ends the run with
// status 1, before any report or stamp, so stamps are left for runs that got through. Database
// errors reach cmd_refresh, which turns them into one line and status 1.
int refresh_index(const CliArgs& args, const profiles::ProfileMap& profiles) {
    warn_missing_include_paths(args.include);
    store::ThreadStore store(args.db);
    present::TerminalProgress progress;
    const refresh::RefreshReport report = refresh_for_command(store, args, profiles, progress.observer());
    progress.erase();
    if (!report.unknown_source.empty()) {
        std::cout << "Unknown source: " << report.unknown_source << "\n";
        return 1;
    }
    refresh::print_refresh_report(report, args.db);
    stamp_refreshed_sources(store, args, profiles);
    return 0;
}

}  // namespace

std::vector<std::string> selected_refresh_sources(const CliArgs& args, const profiles::ProfileMap& profiles) {
    // Names given outright win over --all, and an empty list counts as none given.
    if (args.sources && !args.sources->empty()) return *args.sources;
    std::vector<std::string> names(sources::DEFAULT_SOURCE_NAMES.begin(),
                                   sources::DEFAULT_SOURCE_NAMES.end());
    if (args.all) {
        for (const auto& entry : profiles) names.push_back(entry.first);
    }
    return names;
}

// Hands back the report without looking at it: the caller must check unknown_source before it
// treats the run as complete, as refresh_index does.
refresh::RefreshReport refresh_for_command(store::ThreadStore& store, const CliArgs& args,
                                           const profiles::ProfileMap& profiles,
                                           const refresh::RefreshObserver* observer) {
    const auto selected = selected_refresh_sources(args, profiles);
    return refresh::refresh_store(store, selected, profiles, args.home, args.limit_files,
                                  args.force ? refresh::Force::Yes : refresh::Force::No, args.days,
                                  args.include, observer, {},
                                  args.prune ? refresh::Prune::Yes : refresh::Prune::No,
                                  args.reset ? refresh::Reset::Yes : refresh::Reset::No);
}

void warn_missing_include_paths(const std::vector<std::string>& include) {
    for (const std::string& given : include) {
        std::error_code error;
        // With the error_code form, a path that cannot be examined gives the same warning instead
        // of an exception, and the loop goes on to the next path.
        if (!std::filesystem::exists(paths::expand_user(given), error) || error)
            std::cerr << "Warning: --include path does not exist: " << given << "\n";
    }
}

void stamp_refreshed_sources(store::ThreadStore& store, const CliArgs& args,
                             const profiles::ProfileMap& profiles) {
    // The selection is worked out again from the same options and profiles, so the stamped names
    // match those the run was given. Call this after the run, or sources would be marked as
    // checked before they were read.
    store.mark_sources_checked(
        refresh::refreshed_source_names(selected_refresh_sources(args, profiles), args.include),
        refresh::now_utc_iso());
}

int cmd_refresh(const CliArgs& args) {
    const auto profiles = load_profiles_for_cli(args.config);
    if (!profiles) return 1;
    try {
        return refresh_index(args, *profiles);
    } catch (const sqlite::DatabaseError& error) {
        // A full disk, a read-only index or a write lock held elsewhere past
        // the busy wait: the open transaction has been rolled back, so the
        // index is as its last commit left it. One line names it and the cause.
        const std::string what = error.what();
        // An error that starts this way already says that opening failed, so it is printed as it
        // is. The match is on the text: rewording that message would send it to the other branch.
        if (what.starts_with("Could not open index database")) {
            std::cerr << what << "\n";
        } else {
            std::cerr << "Could not update index database " << args.db << ": " << what << "\n";
        }
        return 1;
    }
}

}  // namespace wendlow::cli
