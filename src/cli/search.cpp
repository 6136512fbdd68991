// The `search` command: an optional refresh first, first-time indexing of an
// empty index, the session search, and its results as text or JSON lines
// followed (in text) by how fresh the index is.

#include <filesystem>
#include <iostream>

#include "cli/commands.hpp"
#include "cli/refresh_pipeline.hpp"
#include "cli/search_command.hpp"
#include "cli/search_render.hpp"
#include "paths/locations.hpp"
#include "sources/catalogue.hpp"
#include "store/thread_store.hpp"

namespace wendlow::cli {

namespace {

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
void refresh_before_search(store::ThreadStore& store, const CliArgs& args, const profiles::ProfileMap& profiles,
                           const std::string& source) {
    std::vector<std::string> selected;
    if (!source.empty()) {
        selected.push_back(source);
    } else {
        selected = default_sources();
        for (const auto& [name, profile] : profiles) selected.push_back(name);  // a map: already sorted
    }
    std::cerr << "Refreshing " << selected.size() << " source(s) before search...\n";
    refresh_store(store, selected, profiles, args.home, std::nullopt, Force::No, std::nullopt, {});
    store.mark_sources_checked(selected, now_utc_iso());
}

// First-time indexing; its whole report goes to standard error so that
// standard output holds only results. Returns false after an unknown source.
bool bootstrap_index(store::ThreadStore& store, const CliArgs& args, const profiles::ProfileMap& profiles,
                     const std::string& source) {
    const std::vector<std::string> selected = source.empty() ? default_sources() : std::vector{source};
    std::cerr << "Index is empty" << (source.empty() ? "" : " for source " + source)
              << ". Running first-time indexing...\n";
    const RefreshReport report =
        refresh_store(store, selected, profiles, args.home, std::nullopt, Force::No, std::nullopt, {});
    if (!report.unknown_source.empty()) {
        std::cerr << "Unknown source: " << report.unknown_source << "\n";
        return false;
    }
    print_refresh_report(report, args.db, std::cerr, std::cerr);
    store.mark_sources_checked(selected, now_utc_iso());
    return true;
}

// The whole texts behind each snippet, so that a snippet cut inside a
// credential can be masked by what the whole text holds.
SnippetSources snippet_sources(store::ThreadStore& store, const store::SessionResult& result) {
    SnippetSources sources;
    for (const store::ResultSnippet& snippet : result.best_snippets)
        sources.push_back(store.message_texts(result.source, result.session_id, snippet.message_id));
    return sources;
}

int run_search(store::ThreadStore& store, const CliArgs& args, const profiles::ProfileMap& profiles) {
    const std::string source = args.source.value_or("");
    if (args.fresh) refresh_before_search(store, args, profiles, source);
    if (search_needs_bootstrap(store, source)) {
        if (args.no_bootstrap) {
            std::cerr << index_empty_message(source) << "\n";
            return 1;
        }
        if (!bootstrap_index(store, args, profiles, source)) return 1;
    }

    const std::vector<std::string> requested = source.empty() ? store.indexed_sources() : std::vector{source};
    const store::SourceFreshness freshness = store.source_freshness(requested);
    const std::string cwd_prefix = args.cwd ? normalize_cwd_filter(*args.cwd) : std::string();

    std::vector<store::SessionResult> results;
    try {
        results = store.search_sessions(joined_query(args.query), args.limit, source, cwd_prefix);
    } catch (const store::DatabaseError& e) {
        std::cerr << "Search failed: " << e.what() << "\n";
        return 1;
    }

    const SystemTime now = std::chrono::system_clock::now();
    if (args.json) {
        std::optional<std::int64_t> age;
        if (freshness.oldest_checked_at) age = stamp_age_seconds(*freshness.oldest_checked_at, now);
        std::string out;
        for (const store::SessionResult& result : results) {
            const SnippetSources sources = snippet_sources(store, result);
            out += result_json_line(presentable_result(result, &profiles, &sources), freshness.oldest_checked_at,
                                    age);
            out += '\n';
        }
        std::cout << out << std::flush;
        return 0;
    }
    if (results.empty()) {
        std::cout << "No results.\n" << freshness_footer(freshness, now) << std::flush;
        return 1;
    }
    std::string out;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const SnippetSources sources = snippet_sources(store, results[i]);
        out += result_text(presentable_result(results[i], &profiles, &sources), i + 1);
    }
    out += freshness_footer(freshness, now);
    std::cout << out << std::flush;
    return 0;
}

}  // namespace

bool search_needs_bootstrap(store::ThreadStore& store, const std::string& source) {
    return store.message_count(source) == 0;
}

std::string index_empty_message(const std::string& source) {
    if (source.empty()) return "Index is empty. Run `wendlow start`.";
    return "No indexed messages for source " + source + ". Run `wendlow start` or `wendlow refresh --source " +
           source + "`.";
}

std::string normalize_cwd_filter(const std::string& value) {
    namespace fs = std::filesystem;
    std::string expanded = value;
    if (expanded == "~" || expanded.starts_with("~/")) expanded = paths::user_home_dir() + expanded.substr(1);
    fs::path path = fs::absolute(fs::path(expanded));
    std::error_code error;
    // Symbolic links are resolved as far as the path exists; a missing tail
    // stays as written, with "." and ".." removed.
    fs::path resolved = fs::weakly_canonical(path, error);
    if (error) resolved = path.lexically_normal();
    std::string text = resolved.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

int cmd_search(const CliArgs& args) {
    const std::optional<profiles::ProfileMap> profiles = profiles::load_profiles_for_cli(args.config);
    if (!profiles) return 1;
    try {
        store::ThreadStore store(args.db);
        return run_search(store, args, *profiles);
    } catch (const store::DatabaseError& e) {
        // The index could not be opened, or a refresh before the search
        // failed; the run was rolled back and the store is closed.
        std::cerr << "Search failed: " << e.what() << "\n";
        return 1;
    } catch (const std::filesystem::filesystem_error& e) {
        std::cerr << "Search failed: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace wendlow::cli
