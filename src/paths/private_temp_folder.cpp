// Private temporary folders and their removal on every way out.
//
// A process ended by a signal runs no destructor, so the folders held are
// also listed in a fixed table that a handler of SIGINT, SIGTERM and SIGHUP
// empties with unlink and rmdir alone (both safe in a signal handler) before
// it hands the signal on to what handled it before. The handler is in place
// only while a folder is held. SIGKILL leaves the folder behind, unlocked;
// the next refresh removes it.

#include "paths/private_temp_folder.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace wendlow::paths {

namespace fs = std::filesystem;

namespace {

constexpr const char* FOLDER_PREFIX = "wendlow-copy-";
// Older versions' copies: no lock tells whether their process still runs.
constexpr const char* LEGACY_PREFIX = "wendlow-store-";
constexpr auto LEGACY_AGE = std::chrono::hours(1);

#ifndef _WIN32
constexpr int SLOT_COUNT = 16;
constexpr std::size_t SLOT_PATH_MAX = 4096;

char slot_paths[SLOT_COUNT][SLOT_PATH_MAX];
volatile sig_atomic_t slot_used[SLOT_COUNT];

std::mutex slots_mutex;
int held = 0;

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous_actions[3];
bool installed[3];

// Removes the files of one folder and the folder; safe in a signal handler.
void remove_folder_files(const char* folder) {
    char file[SLOT_PATH_MAX + 32];
    const std::size_t length = std::strlen(folder);
    for (const char* name : PRIVATE_TEMP_NAMES) {
        const std::size_t name_length = std::strlen(name);
        if (length + 1 + name_length + 1 > sizeof file) continue;
        std::memcpy(file, folder, length);
        file[length] = '/';
        std::memcpy(file + length + 1, name, name_length + 1);
        ::unlink(file);
    }
    ::rmdir(folder);
}

extern "C" void on_ending_signal(int signal_number, siginfo_t* info, void* context) {
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        if (!slot_used[slot]) continue;
        slot_used[slot] = 0;
        remove_folder_files(slot_paths[slot]);
    }
    for (int i = 0; i < 3; ++i) {
        if (ENDING_SIGNALS[i] != signal_number) continue;
        const struct sigaction& before = previous_actions[i];
        if ((before.sa_flags & SA_SIGINFO) != 0) {
            if (before.sa_sigaction != nullptr) before.sa_sigaction(signal_number, info, context);
            return;
        }
        if (before.sa_handler == SIG_IGN) return;
        if (before.sa_handler == SIG_DFL) {
            // Delivered as soon as this handler returns, with the default
            // action: the process ends as the signal ends it.
            ::signal(signal_number, SIG_DFL);
            ::raise(signal_number);
            return;
        }
        before.sa_handler(signal_number);
        return;
    }
}

void install_handlers() {
    for (int i = 0; i < 3; ++i) {
        installed[i] = false;
        if (sigaction(ENDING_SIGNALS[i], nullptr, &previous_actions[i]) != 0) continue;
        // A signal the process was started deaf to (nohup) stays ignored.
        if ((previous_actions[i].sa_flags & SA_SIGINFO) == 0 && previous_actions[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_sigaction = on_ending_signal;
        sigemptyset(&action.sa_mask);
        for (int other : ENDING_SIGNALS) sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        installed[i] = sigaction(ENDING_SIGNALS[i], &action, nullptr) == 0;
    }
}

void restore_handlers() {
    for (int i = 0; i < 3; ++i) {
        if (installed[i]) sigaction(ENDING_SIGNALS[i], &previous_actions[i], nullptr);
        installed[i] = false;
    }
}

// The slot of a new folder, with the handlers in place; -1 when the table is
// full (the folder is then still removed by its holder or the next refresh).
int take_slot(const std::string& path) {
    if (path.size() >= SLOT_PATH_MAX) return -1;
    const std::lock_guard<std::mutex> lock(slots_mutex);
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        if (slot_used[slot]) continue;
        std::memcpy(slot_paths[slot], path.c_str(), path.size() + 1);
        if (held++ == 0) install_handlers();
        slot_used[slot] = 1;
        return slot;
    }
    return -1;
}

void give_back_slot(int slot) {
    const std::lock_guard<std::mutex> lock(slots_mutex);
    slot_used[slot] = 0;
    if (--held == 0) restore_handlers();
}

std::string error_text(int error) { return std::error_code(error, std::generic_category()).message(); }

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A folder of the form mkdtemp gives for `prefix`, holding only a copy's
// names: anything else of a similar name is not ours to remove.
bool looks_like_copy(const std::string& path, const std::string& name, const char* prefix) {
    if (name.size() != std::strlen(prefix) + 6) return false;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
        const std::string file = entry.path().filename().string();
        bool known = false;
        for (const char* allowed : PRIVATE_TEMP_NAMES) known = known || file == allowed;
        if (!known) return false;
    }
    return !error;
}

// An older version's copy is also an hour old at least.
bool old_enough(const std::string& path, fs::file_time_type now) {
    std::error_code error;
    const auto changed = fs::last_write_time(path, error);
    return !error && now - changed >= LEGACY_AGE;
}
#endif

void release(PrivateTempFolder& folder) noexcept {
#ifndef _WIN32
    // Emptied before its slot is given back: a signal in between finds
    // nothing left to remove, never a folder that nobody removes.
    if (!folder.path.empty()) remove_folder_files(folder.path.c_str());
    if (folder.slot >= 0) give_back_slot(folder.slot);
    if (!folder.path.empty()) {
        std::error_code error;
        fs::remove_all(folder.path, error);
    }
    if (folder.lock_fd >= 0) ::close(folder.lock_fd);
#else
    if (!folder.path.empty()) {
        std::error_code error;
        fs::remove_all(folder.path, error);
    }
#endif
    folder.path.clear();
    folder.lock_fd = -1;
    folder.slot = -1;
}

}  // namespace

PrivateTempFolder::PrivateTempFolder(PrivateTempFolder&& other) noexcept
    : path(std::move(other.path)), lock_fd(other.lock_fd), slot(other.slot) {
    other.path.clear();
    other.lock_fd = -1;
    other.slot = -1;
}

PrivateTempFolder& PrivateTempFolder::operator=(PrivateTempFolder&& other) noexcept {
    if (this != &other) {
        release(*this);
        path = std::move(other.path);
        lock_fd = other.lock_fd;
        slot = other.slot;
        other.path.clear();
        other.lock_fd = -1;
        other.slot = -1;
    }
    return *this;
}

PrivateTempFolder::~PrivateTempFolder() { release(*this); }

std::string temporary_folder() {
    const char* given = std::getenv("TMPDIR");
    if (given != nullptr && *given != '\0') return given;
    std::error_code error;
    const fs::path found = fs::temp_directory_path(error);
    return error ? std::string("/tmp") : found.string();
}

PrivateTempFolder make_private_temp_folder() {
    const std::string base = temporary_folder();
#ifndef _WIN32
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::string pattern = (fs::path(base) / (std::string(FOLDER_PREFIX) + "XXXXXX")).string();
        // mkdtemp makes the folder 0700 whatever the umask.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw TempFolderError("cannot make a private folder in the temporary folder " + base + ": " +
                                  error_text(errno));
        PrivateTempFolder folder;
        folder.lock_fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder.lock_fd < 0) {
            const int error = errno;
            ::rmdir(pattern.c_str());
            throw TempFolderError("cannot open a private folder in the temporary folder " + base + ": " +
                                  error_text(error));
        }
        // Another process's sweep may have found the new folder unlocked and
        // taken it away: a removed folder has no links left.
        struct stat status {};
        if (::flock(folder.lock_fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(folder.lock_fd, &status) != 0 ||
            status.st_nlink == 0) {
            continue;  // the folder's descriptor closes with `folder`; the sweep removes it
        }
        folder.path = std::move(pattern);
        folder.slot = take_slot(folder.path);
        return folder;
    }
    throw TempFolderError("cannot make a private folder in the temporary folder " + base);
#else
    throw TempFolderError("private copies are not supported on this platform");
#endif
}

int remove_abandoned_temp_folders() {
    int removed = 0;
#ifndef _WIN32
    std::error_code error;
    fs::directory_iterator entries(temporary_folder(), fs::directory_options::skip_permission_denied, error);
    if (error) return 0;
    const auto now = fs::file_time_type::clock::now();
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        const bool ours = starts_with(name, FOLDER_PREFIX);
        if (!ours && !starts_with(name, LEGACY_PREFIX)) continue;
        const std::string path = entry.path().string();
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
            continue;
        if (!looks_like_copy(path, name, ours ? FOLDER_PREFIX : LEGACY_PREFIX)) continue;
        if (!ours && !old_enough(path, now)) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // Held by a running process (this one included): left alone.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code remove_error;
            fs::remove_all(path, remove_error);
            if (!remove_error) ++removed;
        }
        ::close(fd);
    }
#endif
    return removed;
}

int held_temp_folders() {
#ifndef _WIN32
    const std::lock_guard<std::mutex> lock(slots_mutex);
    return held;
#else
    return 0;
#endif
}

}  // namespace wendlow::paths
