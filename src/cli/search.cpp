// The `search` command: an optional refresh first, first-time indexing of an
// empty index, the session search, and its results as text or JSON lines
// followed (in text) by how fresh the index is.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <iostream>

#include "cli/commands.hpp"
#include "cli/profiles_for_command.hpp"
#include "cli/search_command.hpp"
#include "dates/time_window.hpp"
#include "paths/home_tilde.hpp"
#include "paths/locations.hpp"
#include "present/refresh_progress.hpp"
#include "present/resume_command.hpp"
#include "present/search_render.hpp"
#include "refresh/pipeline.hpp"
#include "search/session_search.hpp"
#include "sources/catalogue.hpp"
#include "store/session_file.hpp"
#include "store/thread_store.hpp"

namespace wendlow::cli {

namespace {

// Answers a query from the index. cmd_search refuses bad input, loads the profiles and opens the
// store; run_search turns the options into a SearchRequest; search_for_output validates it,
// refreshes or fills the index where asked or needed, ranks the sessions and prepares them for
// display; print_session_results writes them. SearchStopped carries a finished message for the
// user up to the caller, while database errors outside the ranking step pass on to cmd_search.
// Indexing has to come before freshness is read, since it changes both the sources and their
// stamps.
std::string joined_query(const std::vector<std::string>& words) {
    std::string query;
    for (const std::string& word : words) {
        if (!query.empty()) query += ' ';
        query += word;
    }
    return query;
}

std::vector<std::string> default_sources() {
    return {sources::DEFAULT_SOURCE_NAMES.begin(), sources::DEFAULT_SOURCE_NAMES.end()};
}

// --fresh: every relevant source is read again (as far as it changed) and
// stamped, whatever the run reports.
void refresh_before_search(store::ThreadStore& store, const SearchRequest& request,
                           const profiles::ProfileMap& profiles, const std::string& source) {
    // One named source is read alone. Without one, which includes a request with several names,
    // the default sources and all profiles are read.
    std::vector<std::string> selected;
    if (!source.empty()) {
        selected.push_back(source);
    } else {
        selected = default_sources();
        for (const auto& [name, profile] : profiles) selected.push_back(name);  // a map: already sorted
    }
    // Standard error, so that standard output stays free for results even with --json.
    std::cerr << "Refreshing " << selected.size() << " source(s) before search...\n";
    present::TerminalProgress progress;
    refresh::refresh_store(store, selected, profiles, request.home, std::nullopt, refresh::Force::No,
                           std::nullopt, {}, progress.observer());
    progress.erase();
    // Reached only if refresh_store did not throw, so a failed run leaves no new stamp.
    store.mark_sources_checked(selected, refresh::now_utc_iso());
}

// First-time indexing; its whole report goes to standard error so that
// standard output holds only results. Throws SearchStopped at an unknown source.
void bootstrap_index(store::ThreadStore& store, const SearchRequest& request,
                     const profiles::ProfileMap& profiles, const std::string& source) {
    // Unlike --fresh, a first run without a named source covers the default sources alone and
    // leaves the profiles out.
    const std::vector<std::string> selected = source.empty() ? default_sources() : std::vector{source};
    std::cerr << "Index is empty" << (source.empty() ? "" : " for source " + source)
              << ". Running first-time indexing...\n";
    present::TerminalProgress progress;
    const refresh::RefreshReport report =
        refresh::refresh_store(store, selected, profiles, request.home, std::nullopt, refresh::Force::No,
                               std::nullopt, {}, progress.observer());
    progress.erase();
    // Thrown before the stamp below, so a name that was not recognised is not recorded as checked.
    if (!report.unknown_source.empty()) throw SearchStopped("Unknown source: " + report.unknown_source);
    refresh::print_refresh_report(report, request.db, std::cerr, std::cerr);
    store.mark_sources_checked(selected, refresh::now_utc_iso());
}

// The whole texts behind each snippet, so that a snippet cut inside a
// credential can be masked by what the whole text holds.
present::SnippetSources snippet_sources(store::ThreadStore& store, const models::SessionResult& result) {
    // One entry for each snippet, in the order of best_snippets, so the two lists can be matched
    // by position.
    present::SnippetSources sources;
    for (const models::ResultSnippet& snippet : result.best_snippets)
        sources.push_back(store.message_texts(result.source, result.session_id, snippet.message_id));
    return sources;
}

int run_search(store::ThreadStore& store, const CliArgs& args, const profiles::ProfileMap& profiles) {
    SearchRequest request;
    request.query = joined_query(args.query);
    set_request_filters(request, args);
    request.cwd = args.cwd;
    request.limit = args.limit;
    // A ranking name that is not recognised falls back to Staged instead of stopping the search.
    request.ranking = search::ranking_named(args.rank).value_or(search::Ranking::Staged);
    request.fresh = args.fresh;
    request.bootstrap = args.no_bootstrap ? Bootstrap::No : Bootstrap::Yes;
    request.home = args.home;
    request.db = args.db;
    SearchOutcome outcome;
    try {
        // Expected refusals such as an unknown source arrive as SearchStopped and end here with
        // status 1. Other exceptions go on to cmd_search, which adds "Search failed:" to those it
        // handles.
        outcome = search_for_output(store, request, profiles);
    } catch (const SearchStopped& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return print_session_results(outcome.results, outcome.freshness, std::chrono::system_clock::now(),
                                 args.json);
}

}  // namespace

int print_session_results(const std::vector<models::SessionResult>& results,
                          const store::SourceFreshness& freshness, present::SystemTime now, bool json) {
    // JSON output treats an empty result as success: nothing is printed and the status is 0,
    // whereas the text form below prints "No results." and returns 1. Scripts that read JSON
    // therefore have to count lines, not test the status. The age is worked out once, so all lines
    // of a run carry the same figure.
    if (json) {
        const std::optional<std::int64_t> age = index_age_seconds(freshness, now);
        std::string out;
        for (const models::SessionResult& result : results) {
            out += present::result_json_line(result, freshness.oldest_checked_at, age);
            out += '\n';
        }
        std::cout << out << std::flush;
        return 0;
    }
    const present::TextStyle style = present::stdout_text_style();
    if (results.empty()) {
        std::cout << "No results.\n" << present::freshness_footer(freshness, now, style) << std::flush;
        return 1;
    }
    std::string out;
    // The index is passed on as i + 1, so the first result is numbered 1.
    for (std::size_t i = 0; i < results.size(); ++i) out += present::result_text(results[i], i + 1, style);
    out += present::freshness_footer(freshness, now, style);
    std::cout << out << std::flush;
    return 0;
}

bool query_has_no_words(std::string_view query) {
    if (!search::tokenize_query(query).empty()) return false;
    // Digits and letters too short to be searched for ("2 7") are words that
    // find nothing, not a query without words.
    for (const char c : query) {
        // The cast is needed because isalnum is undefined for negative values, which the bytes of
        // non-ASCII text can have where char is signed.
        if (std::isalnum(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

std::string unknown_source_message(const std::string& name, const profiles::ProfileMap& profiles) {
    std::string known;
    for (std::string_view builtin : sources::SOURCE_NAMES) {
        if (!known.empty()) known += ", ";
        known += builtin;
    }
    // The comma goes in front without a test, which relies on the built-in names having filled
    // `known` already.
    for (const auto& entry : profiles) known += ", " + entry.first;
    return "Unknown source: " + name + ". Known sources: " + known + ".";
}

// Splits a comma-separated option value and trims spaces, but not tabs, around each name. "a, b"
// gives "a" from position 0, then start moves to 2 and " b" is trimmed to "b". One empty name
// spoils the whole value: "", "a," and "a,,b" all give nullopt. Repeats are kept and names are not
// checked against known sources here.
std::optional<std::vector<std::string>> source_names(const std::string& value) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = value.find(',', start);
        std::string name =
            value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        while (!name.empty() && name.front() == ' ') name.erase(name.begin());
        while (!name.empty() && name.back() == ' ') name.pop_back();
        // Tested after the trimming, so a name made of spaces alone is refused as well.
        if (name.empty()) return std::nullopt;
        names.push_back(std::move(name));
        if (comma == std::string::npos) return names;
        start = comma + 1;
    }
}

bool is_search_role(const std::string& value) { return value == "user" || value == "assistant"; }

// Expects a newly made request, since `sources` is left untouched when fewer than two names are
// given. One name "a" goes into `source`; two names "a" and "b" leave `source` empty and go into
// `sources`. The difference matters later: refreshing and first-time indexing look at `source`
// alone.
void set_request_filters(SearchRequest& request, const CliArgs& args) {
    request.source = args.source_names.size() == 1 ? args.source_names[0] : "";
    if (args.source_names.size() > 1) request.sources = args.source_names;
    request.not_sources = args.not_source_names;
    request.role = args.role;
    request.since = args.since;
    request.until = args.until;
}

// Names the sources whose freshness is reported. With no sources in the filter it starts from
// those in the index, then removes the excluded ones: indexed a, b and c with b excluded leaves a
// and c.
std::vector<std::string> requested_sources(store::ThreadStore& store, const search::MessageFilter& filter) {
    std::vector<std::string> requested = filter.sources.empty() ? store.indexed_sources() : filter.sources;
    std::erase_if(requested, [&filter](const std::string& name) {
        return std::find(filter.not_sources.begin(), filter.not_sources.end(), name) !=
               filter.not_sources.end();
    });
    return requested;
}

std::int64_t now_epoch_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Takes the time as an argument so that both edges of the window are measured from the same
// instant. Throws SearchStopped when an edge is given but cannot be read; an edge that is absent
// stays nullopt.
search::MessageFilter message_filter(const SearchRequest& request, std::int64_t now_epoch) {
    search::MessageFilter filter(request.source);
    filter.sources.insert(filter.sources.end(), request.sources.begin(), request.sources.end());
    filter.not_sources = request.not_sources;
    filter.role = request.role;
    const auto edge = [now_epoch](const std::optional<std::string>& text, dates::WindowEdge side,
                                  const char* option) -> std::optional<std::int64_t> {
        if (!text) return std::nullopt;
        const std::optional<std::int64_t> epoch = dates::parse_window_edge(*text, side, now_epoch);
        // The option name is part of the message, so the user can tell which edge was wrong, as in
        // "Unreadable since value: ...".
        if (!epoch) throw SearchStopped(std::string("Unreadable ") + option + " value: " + *text);
        return epoch;
    };
    filter.since = edge(request.since, dates::WindowEdge::Since, "since");
    filter.until = edge(request.until, dates::WindowEdge::Until, "until");
    return filter;
}

SearchOutcome search_for_output(store::ThreadStore& store, const SearchRequest& request,
                                const profiles::ProfileMap& profiles) {
    // cmd_search makes the same check before it opens the index; repeating it here keeps the limit
    // in force for callers that come straight to this function.
    if (const std::optional<std::string> problem = search::query_size_problem(request.query))
        throw SearchStopped(*problem);
    // Said as the tool server says it: "" or "!!!" is no search that finds nothing.
    if (query_has_no_words(request.query)) throw SearchStopped(NO_WORDS_MESSAGE);
    const std::string& source = request.source;
    const auto now = std::chrono::system_clock::now();
    const search::MessageFilter filter = message_filter(
        request, std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
    // A name that is no source at all is refused before anything is read or
    // indexed under it; messages kept under a name (an --include file, a
    // removed profile) can still be searched by that name.
    std::vector<std::string> named = filter.sources;
    // Excluded names are checked too, so a misspelt exclusion is reported instead of quietly
    // excluding nothing.
    named.insert(named.end(), filter.not_sources.begin(), filter.not_sources.end());
    for (const std::string& name : named) {
        // Names are tested one at a time so that the message can give the one at fault. The index
        // is asked only about names that are neither built in nor in a profile.
        if (!refresh::unknown_selected_sources({name}, profiles).empty() && !store.has_messages(name))
            throw SearchStopped(unknown_source_message(name, profiles));
    }
    // An index this user may only read is searched as it stands.
    const bool read_only = store.read_only();
    bool skipped_writes = request.fresh && read_only;
    if (request.fresh && !read_only) refresh_before_search(store, request, profiles, source);
    // Looked at after the refresh, so messages that --fresh has just brought in make first-time
    // indexing unnecessary.
    if (search_needs_bootstrap(store, source)) {
        // Comes before the read-only test: with bootstrapping turned off, an empty index stops the
        // search whether or not it can be written.
        if (request.bootstrap == Bootstrap::No) throw SearchStopped(index_empty_message(source));
        if (read_only) {
            skipped_writes = true;
        } else {
            bootstrap_index(store, request, profiles, source);
        }
    }
    // One notice serves both cases, a refresh that was skipped and a first indexing that was
    // skipped.
    if (skipped_writes) {
        std::cerr << "Index " << paths::normalize_user_path(request.db)
                  << " is read-only: searching it as it stands, without indexing or stamping it.\n";
    }

    SearchOutcome outcome;
    // Must follow the indexing above: with no source named, the list comes from the index, and
    // sources added a moment ago would otherwise be missing from the freshness figures.
    const std::vector<std::string> requested = requested_sources(store, filter);
    outcome.freshness = store.source_freshness(requested);
    const std::string cwd_prefix = request.cwd ? normalize_cwd_filter(*request.cwd) : std::string();

    std::vector<models::SessionResult> results;
    try {
        results = search::ranked_search_sessions(store, request.query, request.limit, filter, cwd_prefix,
                                                 request.ranking);
    } catch (const sqlite::DatabaseError& e) {
        // Failures of the ranking itself are turned into SearchStopped here, so a caller can show
        // them like the other refusals.
        throw SearchStopped(std::string("Search failed: ") + e.what());
    }
    outcome.results.reserve(results.size());
    for (models::SessionResult& result : results) {
        // The full texts are fetched while the result still holds its raw snippets, because
        // presentable_result needs both to mask what a snippet shows.
        const present::SnippetSources sources = snippet_sources(store, result);
        result.cwd = store::session_folder(store.conn(), result.source, result.session_id);
        // The file is looked up only for sources that resume by file; for others it would be a
        // needless query per result.
        if (present::resumes_by_file(result.source))
            result.resume_file = store::session_resume_file(store.conn(), result.source, result.session_id);
        outcome.results.push_back(present::presentable_result(result, &profiles, &sources));
    }
    return outcome;
}

// Gives nullopt, not 0, when there is no oldest check time, so an unknown age cannot be mistaken
// for an index checked just now.
std::optional<std::int64_t> index_age_seconds(const store::SourceFreshness& freshness,
                                              present::SystemTime now) {
    if (!freshness.oldest_checked_at) return std::nullopt;
    return present::stamp_age_seconds(*freshness.oldest_checked_at, now);
}

bool search_needs_bootstrap(store::ThreadStore& store, const std::string& source) {
    return !store.has_messages(source);
}

std::string index_empty_message(const std::string& source) {
    if (source.empty()) return "Index is empty. Run `wendlow start`.";
    return "No indexed messages for source " + source +
           ". Run `wendlow start` or `wendlow refresh --source " + source + "`.";
}

// Turns a folder as typed into the absolute form used as a filter prefix. Relative paths are taken
// from the current folder, so the same text can give different prefixes in different places.
std::string normalize_cwd_filter(const std::string& value) {
    namespace fs = std::filesystem;
    // "~name" stays literal: a folder filter names a place, and a folder may
    // well be called "~something".
    const std::string expanded = paths::expand_user(value, paths::TildeUser::Keep);
    fs::path path = fs::absolute(fs::path(expanded));
    std::error_code error;
    // Symbolic links are resolved as far as the path exists; a missing tail
    // stays as written, with "." and ".." removed.
    fs::path resolved = fs::weakly_canonical(path, error);
    // If links cannot be resolved, the filter falls back to tidying the path as text, so the
    // search still runs.
    if (error) resolved = path.lexically_normal();
    std::string text = resolved.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// An option left out is fine and gives nullopt; only one given with an empty value is a problem.
// The command name is put into the message so that `search` and `pick` can share it.
std::optional<std::string> empty_cwd_problem(const std::string& command,
                                             const std::optional<std::string>& cwd) {
    if (!cwd || !cwd->empty()) return std::nullopt;
    return "wendlow " + command + ": error: argument --cwd: expected a folder, got an empty value";
}

// Status 2 is for an empty --cwd; a query refused for its size, a broken profile file and a failed
// search give 1.
int cmd_search(const CliArgs& args) {
    if (const auto problem = empty_cwd_problem("search", args.cwd)) {
        std::cerr << *problem << "\n";
        return 2;
    }
    // Refused before the index is even opened.
    if (const std::optional<std::string> problem = search::query_size_problem(joined_query(args.query))) {
        std::cerr << *problem << "\n";
        return 1;
    }
    const std::optional<profiles::ProfileMap> profiles = load_profiles_for_cli(args.config);
    if (!profiles) return 1;
    try {
        store::ThreadStore store(args.db);
        return run_search(store, args, *profiles);
    } catch (const sqlite::DatabaseError& e) {
        // The index could not be opened, or a refresh before the search
        // failed; the run was rolled back and the store is closed.
        std::cerr << "Search failed: " << e.what() << "\n";
        return 1;
    } catch (const std::filesystem::filesystem_error& e) {
        // normalize_cwd_filter can raise this, since it calls fs::absolute without an error_code.
        std::cerr << "Search failed: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace wendlow::cli
