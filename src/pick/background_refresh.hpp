#pragma once
// The refresh the picker runs behind its first screen when the index was not
// checked lately: the changed files of every default source and profile are
// read again on a connection of its own and committed as one run, while the
// picker goes on showing what the index held. The user never waits for it;
// quitting abandons it (nothing of an unfinished run is kept).

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "profiles/source_profile.hpp"

namespace wendlow::pick {

// An index checked longer ago than this gets a refresh in the background.
inline constexpr std::int64_t REFRESH_AFTER_SECONDS = 60;

class BackgroundRefresh {
public:
    // Starts the run at once; `done` is called from its thread when it ends.
    BackgroundRefresh(std::string db_path, std::vector<std::string> sources, profiles::ProfileMap profiles,
                      std::string home, std::function<void()> done);
    ~BackgroundRefresh();  // abandons a run still going and joins
    BackgroundRefresh(const BackgroundRefresh&) = delete;
    BackgroundRefresh& operator=(const BackgroundRefresh&) = delete;

    bool running() const { return running_; }
    // How the run failed, or "" (also while it runs).
    std::string error() const;

private:
    void run(const std::string& db_path, const std::vector<std::string>& sources,
             const profiles::ProfileMap& profiles, const std::string& home);
    static int progress(void* self);

    std::function<void()> done_;
    std::atomic<bool> running_{true};
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::string error_;
    std::thread thread_;
};

}  // namespace wendlow::pick
