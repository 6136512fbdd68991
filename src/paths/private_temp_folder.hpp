#pragma once
// Folders of this process's own in the temporary folder, for private copies
// of other programs' databases. Each one is owner-only, holds only the names
// in PRIVATE_TEMP_NAMES, and goes with everything in it when its holder goes,
// when the process is ended by SIGINT, SIGTERM or SIGHUP, or, after a kill
// that leaves no chance to clean up (SIGKILL, a power cut), at the next
// refresh of any process of this user (remove_abandoned_temp_folders).
//
// While a folder is held, an advisory lock on it tells other processes that
// it is in use; the kernel drops that lock with the process, however it ends.

#include <array>
#include <stdexcept>
#include <string>

namespace wendlow::paths {

// The only names a private temporary folder may hold: a signal handler
// removes them without listing the folder.
inline constexpr std::array<const char*, 4> PRIVATE_TEMP_NAMES = {"store.db", "store.db-wal", "store.db-shm",
                                                                  "store.db-journal"};

// A temporary folder that cannot be made or filled; its message names the
// folder and the cause, such as a full disk.
struct TempFolderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PrivateTempFolder {
    std::string path;  // empty when none is held
    int lock_fd = -1;
    int slot = -1;
    PrivateTempFolder() = default;
    PrivateTempFolder(PrivateTempFolder&& other) noexcept;
    PrivateTempFolder& operator=(PrivateTempFolder&& other) noexcept;
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;
    // Removes the folder and its files.
    ~PrivateTempFolder();
};

// The folder temporary files go in: TMPDIR when it names one, else /tmp.
std::string temporary_folder();

// Makes a new folder "wendlow-copy-XXXXXX" with mode 0700 in the temporary
// folder and holds it. Throws TempFolderError.
PrivateTempFolder make_private_temp_folder();

// Removes every folder of this user left in the temporary folder by a
// process that ended without removing it: a "wendlow-copy-XXXXXX" folder
// whose lock nobody holds, and the "wendlow-store-XXXXXX" folders of older
// versions once they are an hour old; either only while it holds nothing
// but PRIVATE_TEMP_NAMES. Errors are passed over. Returns how many were
// removed.
int remove_abandoned_temp_folders();

// The number of private temporary folders this process holds now.
int held_temp_folders();

}  // namespace wendlow::paths
