#pragma once
// The pieces of the `search` command that other code and tests use.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "models/session_result.hpp"
#include "present/search_render.hpp"
#include "profiles/source_profile.hpp"
#include "search/message_filter.hpp"
#include "search/ranking.hpp"
#include "store/thread_store.hpp"

namespace wendlow::cli {

enum class Bootstrap { No, Yes };

// One search as a caller asks for it; the query is the words already joined.
struct SearchRequest {
    std::string query;
    std::string source;                    // empty: every source
    std::vector<std::string> sources;      // more sources named beside `source`
    std::vector<std::string> not_sources;  // sources left out
    std::string role;                      // "user", "assistant" or empty
    std::optional<std::string> since;      // --since / --until as given
    std::optional<std::string> until;
    std::optional<std::string> cwd;  // as given; normalized before the search
    std::int64_t limit = 10;
    search::Ranking ranking = search::Ranking::Staged;
    bool fresh = false;
    Bootstrap bootstrap = Bootstrap::Yes;
    std::string home;  // where the refresh steps look for the agents' stores
    std::string db;    // named in the first-time indexing report
};

// The results made ready for output, in rank order, and how fresh the index
// was for the sources concerned.
struct SearchOutcome {
    std::vector<models::SessionResult> results;  // present::presentable_result of each
    store::SourceFreshness freshness;
};

// A search that ends before it has results: an empty index with first-time
// indexing switched off, an unknown source at first-time indexing, or a
// failure of the search query itself. The message is the user's, as it stands.
struct SearchStopped : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The whole search flow short of printing: the refresh of `fresh`, first-time
// indexing of an empty index (its progress and report on standard error), the
// freshness of the requested sources and the presentable results. Throws
// SearchStopped as above; sqlite::DatabaseError when a refresh step fails.
SearchOutcome search_for_output(store::ThreadStore& store, const SearchRequest& request,
                                const profiles::ProfileMap& profiles);

// The sources whose freshness a filtered listing reports: those named, or
// every indexed one, less those left out.
std::vector<std::string> requested_sources(store::ThreadStore& store, const search::MessageFilter& filter);

// Seconds since the epoch, now.
std::int64_t now_epoch_seconds();

// Whole seconds since the oldest freshness stamp, or nullopt without one.
std::optional<std::int64_t> index_age_seconds(const store::SourceFreshness& freshness,
                                              present::SystemTime now);

// Prints results as `search` does: one JSON line each (nothing when there are
// none), or numbered text and the freshness line ("No results." and status 1
// when there are none). Returns the exit status.
int print_session_results(const std::vector<models::SessionResult>& results,
                          const store::SourceFreshness& freshness, present::SystemTime now, bool json);

// True when the index holds no message at all or, with a non-empty source, no
// message of that source. Throws sqlite::DatabaseError.
bool search_needs_bootstrap(store::ThreadStore& store, const std::string& source);

struct CliArgs;

// The filters of a command line (--source, --not-source, --role, --since,
// --until) as a request's fields; the rest of the request left as it is.
void set_request_filters(SearchRequest& request, const CliArgs& args);

// The request's sources, role and window as the search's filter; the window
// read against `now_epoch`. Throws SearchStopped for a window that cannot be
// read.
search::MessageFilter message_filter(const SearchRequest& request, std::int64_t now_epoch);

// The names of a --source or --not-source value: separated by commas, spaces
// around them trimmed; nullopt when one is empty ("codex,", ",,").
std::optional<std::vector<std::string>> source_names(const std::string& value);

// Whether a --role value is one of "user" and "assistant".
bool is_search_role(const std::string& value);

// "Unknown source: {name}. Known sources: " and the built-in names followed by
// the profile names.
std::string unknown_source_message(const std::string& name, const profiles::ProfileMap& profiles);

// True when the query holds no word to search for and no ASCII letter or
// digit ("", "!!!", "—…"): no search, rather than one that found nothing. `search` and the tool server refuse it
// with NO_WORDS_MESSAGE.
bool query_has_no_words(std::string_view query);
inline constexpr const char* NO_WORDS_MESSAGE =
    "The query has no words to search for: give at least one word of letters or digits.";

// The message for an empty index when first-time indexing is switched off.
std::string index_empty_message(const std::string& source);

// The absolute form of a --cwd value: a leading "~" expanded to the user's
// home, made absolute against the current directory, "." and ".." removed and
// symbolic links resolved as far as the path exists; no trailing separator.
std::string normalize_cwd_filter(const std::string& value);

// The one line a command prints (status 2) for `--cwd ""`: an empty folder,
// as an unset shell variable gives, names no folder and is not taken for
// every folder. nullopt when `cwd` is absent or names one.
std::optional<std::string> empty_cwd_problem(const std::string& command,
                                             const std::optional<std::string>& cwd);

}  // namespace wendlow::cli
