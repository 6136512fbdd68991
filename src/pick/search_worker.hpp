#pragma once
// The search behind the picker: a thread with its own connection to the index
// runs the newest query it was given and hands back presentable results.
// A query superseded while it runs is abandoned at once: the connection's
// progress handler sees that a newer one is waiting and interrupts SQLite,
// so typing never waits for a stale query.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "models/session_result.hpp"
#include "profiles/source_profile.hpp"
#include "search/message_filter.hpp"
#include "search/ranking.hpp"
#include "store/thread_store.hpp"

namespace wendlow::pick {

// How many sessions one search asks for: `search`'s own default, so the list
// holds exactly the results, order and scores `wendlow search` prints. (A
// larger limit costs every key several times the work, since the stages stop
// early only once enough sessions cover every word.)
inline constexpr std::int64_t PICK_LIMIT = 10;
// How many of the most recent sessions the list shows before anything is typed.
inline constexpr std::int64_t RECENT_LIMIT = 50;

struct SearchFilters {
    std::string source;      // empty: every source (or those of `given`)
    std::string cwd_prefix;  // empty: every folder
    search::Ranking ranking = search::Ranking::Staged;
    // The command line's other filters: several sources, sources left out,
    // role and time window. A source chosen in the list replaces its sources.
    search::MessageFilter given;

    search::MessageFilter message_filter() const {
        search::MessageFilter filter = given;
        if (!source.empty()) filter.sources = {source};
        return filter;
    }

    bool operator==(const SearchFilters&) const = default;
};

struct SearchJob {
    std::uint64_t generation = 0;
    std::string query;
    SearchFilters filters;
};

struct SearchAnswer {
    std::uint64_t generation = 0;
    std::string query;
    std::vector<models::SessionResult> results;  // presentable, in rank order
    // Each result's title masked but not cut to `search`'s 80 characters:
    // the list gives it all the columns it has.
    std::vector<std::string> list_titles;
    store::SourceFreshness freshness;
    std::vector<std::string> sources;  // the indexed sources, by name
    std::chrono::microseconds took{0};
    std::chrono::microseconds cpu{0};  // the thread's processor time for it
    std::string error;                 // a database failure, as the user sees it
};

// The picker's results for one job on an open index: with a blank query the
// most recent sessions, otherwise the session search; each made presentable
// exactly as `search` makes it (resume command, masked title, snippets and
// terms). Throws sqlite::DatabaseError.
// `list_titles`, when given, gets each result's whole masked title.
std::vector<models::SessionResult> results_for_job(store::ThreadStore& store, const SearchJob& job,
                                                   const profiles::ProfileMap& profiles,
                                                   std::vector<std::string>* list_titles = nullptr);

class SearchWorker {
public:
    // Starts the thread; `wake` is called (from the thread) whenever an answer
    // is ready. The thread opens the index at `db_path` itself.
    SearchWorker(std::string db_path, profiles::ProfileMap profiles, std::function<void()> wake);
    ~SearchWorker();  // stops and joins
    SearchWorker(const SearchWorker&) = delete;
    SearchWorker& operator=(const SearchWorker&) = delete;

    // Asks for a search; any older job, waiting or running, is dropped.
    void post(SearchJob job);
    // The answer to the newest job, once it is ready (older answers are never
    // returned).
    std::optional<SearchAnswer> take_answer();

private:
    void run();
    static int progress(void* self);

    std::string db_path_;
    profiles::ProfileMap profiles_;
    std::function<void()> wake_;
    std::mutex mutex_;
    std::condition_variable wanted_;
    std::optional<SearchJob> waiting_;
    std::optional<SearchAnswer> answer_;
    std::atomic<std::uint64_t> newest_{0};
    std::atomic<std::uint64_t> running_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace wendlow::pick
