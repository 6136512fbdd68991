// The tools' work: each one is the command of the same name computing its
// result record through the same functions, with the index opened for this
// one call and closed before the answer goes out. What a command prints as a
// failure comes back here as a ToolFailure with the same message.

#include <filesystem>
#include <tuple>

#include "cli/brief.hpp"
#include "cli/doctor_report.hpp"
#include "cli/refresh_command.hpp"
#include "cli/search_command.hpp"
#include "cli/sources.hpp"
#include "dates/time_window.hpp"
#include "mcp/arguments.hpp"
#include "mcp/read_session.hpp"
#include "mcp/tools.hpp"
#include "paths/locations.hpp"
#include "present/resume_command.hpp"
#include "present/search_render.hpp"
#include "refresh/pipeline.hpp"
#include "search/ranking.hpp"
#include "search/session_search.hpp"
#include "sqlite/connection.hpp"
#include "store/thread_store.hpp"

namespace wendlow::mcp {

namespace {

using json::Json;

// Converts ProfileConfigError alone; other exceptions pass through. The handlers call this before
// they open a store, so a broken profile file ends the call before the index is touched.
profiles::ProfileMap load_profiles_strictly(const ServerOptions& options) {
    try {
        return profiles::load_profiles(options.config, profiles::Strictness::Strict);
    } catch (const profiles::ProfileConfigError& e) {
        throw ToolFailure(std::string("Could not load source profile config: ") + e.what() +
                          ". Fix or remove that file, then call the tool again.");
    }
}

// Runs a tool body and turns the failures of the index into a message an
// agent can act on; another process's refresh is the usual cause of a lock.
ToolResult with_index_failures(const ServerOptions& options, const std::function<Json()>& body) {
    // Exceptions other than the two caught here leave unchanged, so a ToolFailure raised deeper
    // keeps its more exact message unless it derives from one of them.
    try {
        return {body(), ""};
    } catch (const sqlite::DatabaseError& e) {
        throw ToolFailure("The index " + paths::normalize_user_path(options.db) +
                          " could not be used: " + e.what() +
                          ". If another wendlow process is refreshing it, call the tool again in a moment; "
                          "otherwise call doctor.");
    } catch (const std::filesystem::filesystem_error& e) {
        throw ToolFailure(std::string("wendlow could not reach a file: ") + e.what() +
                          ". Call doctor to see why.");
    }
}

Json search(const ServerOptions& options, const Json& arguments) {
    cli::SearchRequest request;
    // A missing query becomes an empty one, so both meet the same check for words.
    request.query = string_argument(arguments, "query").value_or("");
    if (cli::query_has_no_words(request.query)) throw ToolFailure(cli::NO_WORDS_MESSAGE);
    // An absent argument gives an empty list, while text that source_names cannot read fails the
    // call and names the argument. The lambda serves both source and not_source.
    const auto names = [&arguments](const char* name) {
        const std::optional<std::string> value = string_argument(arguments, name);
        if (!value) return std::vector<std::string>{};
        std::optional<std::vector<std::string>> list = cli::source_names(*value);
        if (!list)
            throw ToolFailure(std::string("Argument \"") + name +
                              "\" must name sources separated by commas.");
        return *list;
    };
    const std::vector<std::string> sources = names("source");
    // At most one of the two fields is filled: "a" goes to request.source, "a,b" goes to
    // request.sources, and no source leaves both at their defaults. Exclusions have just the list
    // form.
    if (sources.size() == 1) request.source = sources[0];
    if (sources.size() > 1) request.sources = sources;
    request.not_sources = names("not_source");
    request.role = string_argument(arguments, "role").value_or("");
    // An empty role skips the check, so leaving role out and passing "" are the same request.
    if (!request.role.empty() && !cli::is_search_role(request.role))
        throw ToolFailure("Argument \"role\" must be \"user\" or \"assistant\".");
    // Each tuple pairs an argument name with a pointer to the request field it fills, so both
    // edges share one check. The tuples must keep identical types, or the braced list no longer
    // deduces.
    for (const auto& [name, field, edge] :
         {std::tuple{"since", &cli::SearchRequest::since, dates::WindowEdge::Since},
          std::tuple{"until", &cli::SearchRequest::until, dates::WindowEdge::Until}}) {
        request.*field = string_argument(arguments, name);
        // The parse only validates here and its value is dropped; the request carries the text
        // itself. An absent edge stays unset and is not checked.
        if (request.*field && !dates::parse_window_edge(*(request.*field), edge, 0))
            throw ToolFailure(
                std::string("Argument \"") + name +
                "\" must be a date (2024-05-31), a time (2024-05-31T14:00) or an age (90m, 36h, 7d, "
                "2w, 3mo).");
    }
    request.cwd = string_argument(arguments, "cwd");
    // An absent cwd and an empty one differ: the first passes and sets no folder, the second is
    // refused rather than taken to mean every folder.
    if (request.cwd && request.cwd->empty())
        throw ToolFailure("The cwd is empty: give a folder, or leave cwd out to search every folder.");
    // Without the argument the request keeps its own default limit. A limit equal to
    // MAX_SEARCH_LIMIT still passes, one more fails.
    request.limit = integer_argument(arguments, "limit").value_or(request.limit);
    if (request.limit > search::MAX_SEARCH_LIMIT)
        throw ToolFailure("The limit " + std::to_string(request.limit) + " is more than " +
                          std::to_string(search::MAX_SEARCH_LIMIT) +
                          ", the most sessions a search returns: ask for fewer.");
    const std::string rank = string_argument(arguments, "rank").value_or(search::RANK_RELEVANCE);
    // An absent rank has already become RANK_RELEVANCE, so an empty optional here means the caller
    // named an unknown ranking.
    const std::optional<search::Ranking> ranking = search::ranking_named(rank);
    if (!ranking) throw ToolFailure("rank must be \"relevance\" or \"staged\".");
    request.ranking = *ranking;
    request.fresh = boolean_argument(arguments, "fresh").value_or(false);
    request.home = options.home;
    request.db = options.db;

    const profiles::ProfileMap profiles = load_profiles_strictly(options);
    // Declared outside the block so that the outcome outlives the store, which closes at the end
    // of the block, before the JSON is built.
    cli::SearchOutcome outcome;
    {
        store::ThreadStore store(options.db);
        try {
            // A stopped search becomes a ToolFailure with its own text; a database error is not
            // caught here and gets its message in with_index_failures.
            outcome = cli::search_for_output(store, request, profiles);
        } catch (const cli::SearchStopped& e) {
            throw ToolFailure(e.what());
        }
    }
    // Worked out once, after the search, so every result and the outer object report the same age.
    const std::optional<std::int64_t> age =
        cli::index_age_seconds(outcome.freshness, std::chrono::system_clock::now());
    const std::optional<std::string>& checked_at = outcome.freshness.oldest_checked_at;
    Json results = Json::array();
    for (const models::SessionResult& result : outcome.results)
        results.push(present::result_json(result, checked_at, age));
    Json out = Json::object();
    out.set("results", std::move(results));
    // Both index keys are present even when nothing is known; the value is then null, so a client
    // need not test for a missing key.
    out.set("index_checked_at", checked_at ? Json::string(*checked_at) : Json::null());
    out.set("index_age_seconds", age ? Json::integer(*age) : Json::null());
    return out;
}

// The session a result id names, with the profiles for its resume command.
struct FoundSession {
    // Held by value beside the session because brief and resume pass a pointer to it on; the
    // FoundSession must live until those calls return.
    profiles::ProfileMap profiles;
    // Its rows are read after find_session has closed the store, so they must not need an open
    // connection.
    cli::ResolvedSession session;
};

// Shared first step of brief and resume. A missing result_id goes on as an empty string, leaving
// the refusal to resolve_session, while source stays optional. A failed lookup becomes a
// ToolFailure with the same text.
FoundSession find_session(const ServerOptions& options, const Json& arguments) {
    FoundSession found{load_profiles_strictly(options), {}};
    store::ThreadStore store(options.db);
    try {
        found.session = cli::resolve_session(store, string_argument(arguments, "result_id").value_or(""),
                                             string_argument(arguments, "source"));
    } catch (const cli::SessionLookupError& e) {
        throw ToolFailure(e.what());
    }
    return found;
}

Json brief(const ServerOptions& options, const Json& arguments) {
    const FoundSession found = find_session(options, arguments);
    const cli::ResolvedSession& session = found.session;
    return cli::brief_object(
        cli::build_brief(session.source, session.session_id, session.rows, &found.profiles));
}

Json resume(const ServerOptions& options, const Json& arguments) {
    const FoundSession found = find_session(options, arguments);
    const std::string command = cli::session_resume_command(found.session, &found.profiles);
    // A session without a resume command is a failure, not an answer with an empty resume_command.
    if (command.empty()) throw ToolFailure(cli::no_resume_command_message(found.session.source));
    Json out = Json::object();
    out.set("source", Json::string(found.session.source));
    out.set("session_id", Json::string(found.session.session_id));
    out.set("resume_command", Json::string(command));
    const std::string notice = present::missing_folder_notice(
        command, cli::first_non_empty(found.session.rows, &store::MessageRow::cwd));
    // The note key appears only when there is something to say about the folder, so clients must
    // treat it as optional.
    if (!notice.empty()) out.set("note", Json::string(notice));
    return out;
}

Json sources(const ServerOptions& options) {
    Json out = Json::object();
    out.set("sources", cli::source_listing_json(load_profiles_strictly(options), options.home, options.db));
    return out;
}

Json doctor(const ServerOptions& options) {
    const profiles::ProfileMap profiles = load_profiles_strictly(options);
    // The health report comes first because the readiness report is built from it, and doctor_json
    // then needs both.
    const auto report = cli::source_health_report(options.home, profiles, cli::indexed_stores(options.db));
    return cli::doctor_json(report, cli::index_readiness_report(options.db, report));
}

Json counts_json(const std::map<std::string, std::int64_t>& counts) {
    Json out = Json::object();
    // A std::map is walked in key order, so sources are set sorted by name; an empty map gives an
    // empty object, not null.
    for (const auto& [source, count] : counts) out.set(source, Json::integer(count));
    return out;
}

Json refresh(const ServerOptions& options, const Json& arguments) {
    const profiles::ProfileMap profiles = load_profiles_strictly(options);
    // The arguments take the form the command line uses, so refresh_for_command and
    // stamp_refreshed_sources can serve both. All three steps below must see the same args.
    cli::CliArgs args;
    args.db = options.db;
    args.config = options.config;
    args.home = options.home;
    args.sources = string_list_argument(arguments, "source");
    // An empty list selects nothing, as no --source would select everything.
    if (args.sources && args.sources->empty()) args.sources.reset();
    args.days = number_argument(arguments, "days");
    // Zero passes and -1 fails; an absent days is left unset.
    if (args.days && *args.days < 0)
        throw ToolFailure("days must be zero or more: a negative count selects no file at all.");
    args.prune = boolean_argument(arguments, "prune").value_or(false);

    refresh::RefreshReport report;
    {
        store::ThreadStore store(options.db);
        // No other process is to wait for: this user may not write the index.
        if (store.read_only())
            throw ToolFailure(
                "The index " + paths::normalize_user_path(options.db) +
                " is read-only for this user (another user's, or on a read-only mount): it cannot "
                "be refreshed. search, brief and resume still answer from it as it stands.");
        report = cli::refresh_for_command(store, args, profiles);
        // An unknown source shows up in the report, not as an exception. It must be tested before
        // the stamping below, or a refused call would still stamp sources as refreshed.
        if (!report.unknown_source.empty())
            throw ToolFailure("Unknown source: " + report.unknown_source + ". Call sources for the names.");
        cli::stamp_refreshed_sources(store, args, profiles);
    }
    Json errors = Json::array();
    // Lists the first errors up to the cap; the rest are only counted in errors_omitted. With a
    // cap of 5, 7 errors would give 5 entries and 2 omitted.
    for (std::size_t i = 0; i < report.errors.size() && i < refresh::MAX_REPORTED_ERRORS; ++i) {
        Json error = Json::object();
        error.set("source", Json::string(report.errors[i].source));
        error.set("path", Json::string(report.errors[i].path));
        error.set("error", Json::string(report.errors[i].error));
        errors.push(std::move(error));
    }
    // The sizes are unsigned, so the comparison must come before the subtraction: 2 errors under a
    // cap of 5 would otherwise wrap to a huge count.
    const std::size_t omitted = report.errors.size() > refresh::MAX_REPORTED_ERRORS
                                    ? report.errors.size() - refresh::MAX_REPORTED_ERRORS
                                    : 0;
    Json out = Json::object();
    out.set("db", Json::string(paths::normalize_user_path(options.db)));
    out.set("added", Json::integer(report.added));
    out.set("counts", counts_json(report.counts));
    out.set("skipped", counts_json(report.skipped));
    out.set("errored", counts_json(report.errored));
    out.set("errors", std::move(errors));
    out.set("errors_omitted", Json::integer(static_cast<std::int64_t>(omitted)));
    // Present only when pruning was asked for, so a missing key differs from a prune that removed
    // nothing.
    if (args.prune) out.set("pruned", counts_json(report.pruned));
    return out;
}

}  // namespace

std::vector<ToolSpec> wendlow_tools(const ServerOptions& options) {
    std::vector<ToolSpec> tools = tool_descriptions();
    for (ToolSpec& tool : tools) {
        const std::string name = tool.name;
        // Options and name are copied because the handler outlives this function and its loop. The
        // inner lambda may capture by reference, since with_index_failures runs it before
        // returning.
        tool.run = [options, name](const Json& arguments) {
            return with_index_failures(options, [&]() -> Json {
                if (name == "search") return search(options, arguments);
                if (name == "brief") return brief(options, arguments);
                if (name == "resume") return resume(options, arguments);
                if (name == "sources") return sources(options);
                if (name == "doctor") return doctor(options);
                if (name == "read_session") {
                    // Profiles load before the store opens, and the page is complete before the
                    // store closes on return.
                    const profiles::ProfileMap profiles = load_profiles_strictly(options);
                    store::ThreadStore store(options.db);
                    return read_session_page(store, profiles, arguments);
                }
                // Any name not matched above runs refresh, so a tool added to tool_descriptions
                // needs its own branch before this line.
                return refresh(options, arguments);
            });
        };
    }
    return tools;
}

}  // namespace wendlow::mcp
