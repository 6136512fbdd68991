// Keeping the program's own folders and files private to the user: owner-only
// permission bits on POSIX systems, nothing at all elsewhere.

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "paths/locations.hpp"

namespace wendlow::paths {

namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
constexpr auto PERMISSION_BITS = fs::perms::mask;

// Sets the nine permission bits to `wanted` when they differ; an equal mode is
// never written, so a folder that is already private needs no ownership.
void tighten(const fs::path& path, fs::perms wanted) {
    const fs::perms current = fs::status(path).permissions() & PERMISSION_BITS;
    if ((current & fs::perms::all) == wanted) return;
    std::error_code error;
    fs::permissions(path, wanted, fs::perm_options::replace, error);
    if (error) throw fs::filesystem_error("cannot make private", path, error);
}

[[noreturn]] void fail_errno(const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// Creates `dir` and its missing parents with mkdir's own mode: nobody but the
// owner can enter the last folder or plant a name in it before it is
// tightened, and the folders above it get at most the usual 0755, also under
// a umask of 0.
void make_folders(const fs::path& dir, mode_t mode) {
    std::error_code error;
    if (fs::is_directory(dir, error)) return;
    const fs::path parent = dir.parent_path();
    if (!parent.empty() && parent != dir && parent != dir.root_path()) make_folders(parent, 0755);
    if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) fail_errno("cannot create directory", dir);
}
#endif

fs::path parent_or_current(const std::string& path) {
    fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

void ensure_private_dir(const std::string& path) {
    const fs::path dir = path.empty() ? fs::path(".") : fs::path(path);
#ifndef _WIN32
    fs::path normal = dir.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path()) normal = normal.parent_path();
    make_folders(normal, 0700);
    if (!fs::is_directory(dir)) fs::create_directories(dir);  // a name in the way: its own error
    tighten(dir, fs::perms::owner_all);
#else
    fs::create_directories(dir);
#endif
}

void ensure_private_file(const std::string& path) {
#ifndef _WIN32
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // Only a file is tightened: a directory standing at the path would lose the
    // owner's right to enter it, and a missing file is not created here.
    if (error || !fs::exists(status) || fs::is_directory(status)) return;
    tighten(path, fs::perms::owner_read | fs::perms::owner_write);
#else
    (void)path;
#endif
}

bool create_private_file(const std::string& path) {
#ifndef _WIN32
    // O_EXCL: an existing name, a symbolic link included, is never followed
    // into a new file; the mode is given at creation, so no other user can
    // open the file in the moment before it is tightened.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        fail_errno("cannot create file", path);
    }
    ::close(fd);
    return true;
#else
    (void)path;
    return false;
#endif
}

void ensure_private_storage_path(const std::string& path) {
    ensure_private_dir(parent_or_current(path).string());
    ensure_private_file(path);
}

}  // namespace wendlow::paths
