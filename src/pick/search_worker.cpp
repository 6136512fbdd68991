/*
 * Runs the picker's searches on one background thread and hands over the latest outcome. `post`
 * leaves a job in a single slot and wakes `run`, which takes it, calls `results_for_job`, stores
 * the answer in another single slot and calls `wake_`; `take_answer` then empties that slot. The
 * mutex guards both slots, while the atomics `newest_`, `running_` and `stopping_` let `progress`
 * decide without locking whether a query in flight still matters. The index connection lives
 * inside `run`, so no other thread touches it.
 */
#include "pick/search_worker.hpp"

#include <sqlite3.h>
#include <time.h>

#include "pick/recent_sessions.hpp"
#include "pick/signal_pipe.hpp"
#include "present/redaction.hpp"
#include "present/resume_command.hpp"
#include "present/search_render.hpp"
#include "search/ranking.hpp"
#include "search/session_search.hpp"
#include "store/session_file.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::pick {

namespace {

// Virtual machine steps between two looks at whether the job is stale: a
// few hundred microseconds of work.
constexpr int PROGRESS_STEPS = 1000;

// Readers keep titles to 120 characters; a wide terminal shows them whole.
constexpr std::size_t LIST_TITLE_LIMIT = 400;

// Counts the calling thread alone, so both readings of a pair must come from the same thread. A
// clock at 2 s and 1,500,999 ns gives 2,001,500 µs; the remainder is dropped.
std::chrono::microseconds thread_cpu_time() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::microseconds(static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
}

}  // namespace

std::vector<models::SessionResult> results_for_job(store::ThreadStore& store, const SearchJob& job,
                                                   const profiles::ProfileMap& profiles,
                                                   std::vector<std::string>* list_titles) {
    const SearchFilters& filters = job.filters;
    std::vector<models::SessionResult> found;
    // A query of nothing but whitespace counts as blank, and `filters.ranking` then plays no part.
    if (unicode::trim_unicode_whitespace(job.query).empty()) {
        found = recent_sessions(store.conn(), RECENT_LIMIT, filters.message_filter(), filters.cwd_prefix);
    } else {
        found = search::ranked_search_sessions(store, job.query, PICK_LIMIT, filters.message_filter(),
                                               filters.cwd_prefix, filters.ranking);
    }
    std::vector<models::SessionResult> results;
    results.reserve(found.size());
    for (models::SessionResult& result : found) {
        // The folder and file resume and brief give too, not the best match's.
        result.cwd = store::session_folder(store.conn(), result.source, result.session_id);
        if (present::resumes_by_file(result.source))
            result.resume_file = store::session_resume_file(store.conn(), result.source, result.session_id);
        // The whole texts behind each snippet, so that a snippet cut inside a
        // credential is masked by what the whole text holds.
        present::SnippetSources sources;
        for (const models::ResultSnippet& snippet : result.best_snippets)
            sources.push_back(store.message_texts(result.source, result.session_id, snippet.message_id));
        // Taken from the raw result, since the presentable one has the shorter title; one push per
        // result keeps both lists in step by index.
        if (list_titles != nullptr)
            list_titles->push_back(present::sanitize_title(result.title, LIST_TITLE_LIMIT));
        results.push_back(present::presentable_result(result, &profiles, &sources));
    }
    return results;
}

SearchWorker::SearchWorker(std::string db_path, profiles::ProfileMap profiles, std::function<void()> wake)
    : db_path_(std::move(db_path)), profiles_(std::move(profiles)), wake_(std::move(wake)) {
    const BlockedSignals blocked;  // signals stay with the thread that draws
    thread_ = std::thread([this] { run(); });
}

SearchWorker::~SearchWorker() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that the worker cannot miss the notification between testing its
        // condition and falling asleep. `progress` reads it too, which ends a running query early.
        stopping_ = true;
    }
    wanted_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SearchWorker::post(SearchJob job) {
    {
        std::lock_guard lock(mutex_);
        newest_ = job.generation;
        // Overwrites a job not yet taken: with 4 running, posting 5, 6 and 7 leaves only 7 to run.
        waiting_ = std::move(job);
    }
    wanted_.notify_all();
}

std::optional<SearchAnswer> SearchWorker::take_answer() {
    std::lock_guard lock(mutex_);
    std::optional<SearchAnswer> answer = std::move(answer_);
    // A moved-from optional still holds a value, so without the reset the next call would return a
    // hollow answer.
    answer_.reset();
    return answer;
}

int SearchWorker::progress(void* self) {
    auto* worker = static_cast<SearchWorker*>(self);
    // Nonzero makes SQLite abort the running statement: with job 4 running and 5 posted, 4 differs
    // from 5 and the query ends.
    return (worker->stopping_ || worker->newest_ != worker->running_) ? 1 : 0;
}

void SearchWorker::run() {
    std::optional<store::ThreadStore> store;
    std::string open_error;
    try {
        store.emplace(db_path_);
        sqlite3_progress_handler(store->conn().handle(), PROGRESS_STEPS, &SearchWorker::progress, this);
    } catch (const std::exception& e) {
        // Kept so that the loop still runs and answers each job with this error.
        open_error = e.what();
    }
    while (true) {
        SearchJob job;
        {
            std::unique_lock lock(mutex_);
            wanted_.wait(lock, [&] { return stopping_ || waiting_.has_value(); });
            if (stopping_) return;
            job = std::move(*waiting_);
            waiting_.reset();
            // Set under the lock that took the job, while `newest_` holds the same generation; a
            // leftover older value would make `progress` interrupt the new query.
            running_ = job.generation;
        }
        SearchAnswer answer;
        answer.generation = job.generation;
        answer.query = job.query;
        const auto started = std::chrono::steady_clock::now();
        const std::chrono::microseconds cpu_started = thread_cpu_time();
        try {
            if (!store) throw sqlite::DatabaseError(1, open_error);
            const std::string& source = job.filters.source;
            answer.sources = store->indexed_sources();
            answer.freshness = store->source_freshness(source.empty() ? answer.sources : std::vector{source});
            answer.results = results_for_job(*store, job, profiles_, &answer.list_titles);
        } catch (const std::exception& e) {
            if (progress(this) != 0) continue;  // interrupted for a newer job
            answer.error = e.what();
        }
        answer.cpu = thread_cpu_time() - cpu_started;
        answer.took =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        {
            std::lock_guard lock(mutex_);
            // A job can finish before `progress` notices a newer one, so the generation is
            // compared again under the mutex `post` takes.
            if (job.generation != newest_) continue;
            answer_ = std::move(answer);
        }
        // Called with the mutex released, so that the callback may itself call `take_answer`.
        wake_();
    }
}

}  // namespace wendlow::pick
