// Keeping the program's own folders and files private to the user: owner-only
// permission bits on POSIX systems, nothing at all elsewhere.

#include <filesystem>
#include <system_error>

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
#endif

fs::path parent_or_current(const std::string& path) {
    fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

void ensure_private_dir(const std::string& path) {
    const fs::path dir = path.empty() ? fs::path(".") : fs::path(path);
    fs::create_directories(dir);
#ifndef _WIN32
    tighten(dir, fs::perms::owner_all);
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

void ensure_private_storage_path(const std::string& path) {
    ensure_private_dir(parent_or_current(path).string());
    ensure_private_file(path);
}

}  // namespace wendlow::paths
