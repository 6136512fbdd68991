/*
 * Runs one index refresh on a thread that lives no longer than its object. The thread opens its
 * own store, refreshes it, stamps the sources as checked and then calls back. Destruction raises
 * an atomic flag that SQLite's progress callback polls, and the error text passes between threads
 * under a mutex.
 */
#include "pick/background_refresh.hpp"

#include <sqlite3.h>

#include "pick/signal_pipe.hpp"
#include "refresh/pipeline.hpp"
#include "store/thread_store.hpp"

namespace wendlow::pick {

BackgroundRefresh::BackgroundRefresh(std::string db_path, std::vector<std::string> sources,
                                     profiles::ProfileMap profiles, std::string home,
                                     std::function<void()> done)
    : done_(std::move(done)) {
    const BlockedSignals blocked;
    // The closure owns the moved arguments, so the references given to run stay valid until the
    // thread ends.
    thread_ =
        std::thread([this, db = std::move(db_path), names = std::move(sources), map = std::move(profiles),
                     folder = std::move(home)] { run(db, names, map, folder); });
}

BackgroundRefresh::~BackgroundRefresh() {
    // Must precede the join, which would otherwise wait for the whole refresh.
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

std::string BackgroundRefresh::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

int BackgroundRefresh::progress(void* self) {
    // A nonzero answer makes SQLite interrupt the running statement.
    return static_cast<BackgroundRefresh*>(self)->stopping_ ? 1 : 0;
}

void BackgroundRefresh::run(const std::string& db_path, const std::vector<std::string>& sources,
                            const profiles::ProfileMap& profiles, const std::string& home) {
    try {
        store::ThreadStore store(db_path);
        sqlite3_progress_handler(store.conn().handle(), 1000, &BackgroundRefresh::progress, this);
        refresh::refresh_store(store, sources, profiles, home, std::nullopt, refresh::Force::No, std::nullopt,
                               {});
        // An abandoned run must not mark its sources as checked.
        if (!stopping_) store.mark_sources_checked(sources, refresh::now_utc_iso());
    } catch (const std::exception& e) {
        std::lock_guard lock(mutex_);
        if (!stopping_) error_ = e.what();
    }
    // Cleared after any error is stored and before the callback, so whoever it wakes sees the
    // final state.
    running_ = false;
    done_();
}

}  // namespace wendlow::pick
