// `recent`: the most recent sessions without a query, newest first: the
// list `pick` opens with, printed as `search` prints its results.

#include <filesystem>
#include <iostream>

#include "cli/commands.hpp"
#include "cli/profiles_for_command.hpp"
#include "cli/search_command.hpp"
#include "pick/recent_sessions.hpp"
#include "present/search_render.hpp"

namespace wendlow::cli {

// Lists recent sessions without a query. The options become a folder prefix and a MessageFilter
// first, so an unreadable --since or --until ends with status 2 before the index is opened. The
// sessions found then pass through presentable_result, and print_session_results prints them and
// picks the exit status, as it does for `search`.
int cmd_recent(const CliArgs& args) {
    auto profiles = load_profiles_for_cli(args.config);
    if (!profiles) return 1;
    std::string cwd_prefix = args.cwd ? normalize_cwd_filter(*args.cwd) : std::string();
    // --here takes the place of a --cwd given with it. If the current folder cannot be read, the
    // prefix set above stays.
    if (args.here) {
        std::error_code error;
        const std::filesystem::path here = std::filesystem::current_path(error);
        if (!error) cwd_prefix = normalize_cwd_filter(here.string());
    }
    SearchRequest request;
    set_request_filters(request, args);
    search::MessageFilter filter;
    try {
        filter = message_filter(request, now_epoch_seconds());
    } catch (const SearchStopped& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
    store::ThreadStore store(args.db);
    std::vector<models::SessionResult> sessions;
    try {
        sessions = pick::recent_sessions(store.conn(), args.limit, filter, cwd_prefix);
    } catch (const sqlite::DatabaseError& e) {
        std::cerr << "Recent failed: " << e.what() << "\n";
        return 1;
    }
    // Freshness covers the sources the filter lets through, even those with no session in the
    // list.
    const std::vector<std::string> requested = requested_sources(store, filter);
    const store::SourceFreshness freshness = store.source_freshness(requested);
    const present::SystemTime now = std::chrono::system_clock::now();
    std::vector<models::SessionResult> results;
    results.reserve(sessions.size());
    for (const models::SessionResult& session : sessions)
        results.push_back(present::presentable_result(session, &*profiles));

    return print_session_results(results, freshness, now, args.json);
}

}  // namespace wendlow::cli
