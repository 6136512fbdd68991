/*
 * Offers two independent routes to a file on POSIX calls: one hands back a checked, still open
 * descriptor, the other opens, reads to the end and closes by itself. Both report failure through
 * the return value plus an out parameter, which stays untouched on success.
 */
#include "paths/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wendlow::paths {

namespace {

constexpr const char* NOT_REGULAR = "not a regular file";

}  // namespace

bool is_regular_file_following_links(const std::string& path) {
    // A failed stat, as for a missing path or a dangling link, counts as false.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int open_regular_file(const std::string& path, std::string& reason) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        reason = std::strerror(errno);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : NOT_REGULAR;
        return -1;
    }
    int flags = O_RDONLY | O_CLOEXEC;
#ifdef O_NONBLOCK
    flags |= O_NONBLOCK;
#endif
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    // fstat asks about the opened object itself, so replacing the path after the first check
    // cannot change this answer.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = NOT_REGULAR;
        ::close(fd);
        return -1;
    }
#ifdef O_NONBLOCK
    // Regular files ignore the flag, but the descriptor is read with plain
    // blocking reads afterwards, so it goes back to the ordinary mode.
    const int status = ::fcntl(fd, F_GETFL);
    // Clears just this one flag and keeps the other status flags.
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
#endif
    return fd;
}

std::optional<std::string> read_whole_file(const std::string& path, int& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Saved before close, which may overwrite errno.
            error = errno;
            ::close(fd);
            return std::nullopt;
        }
        // Zero means end of file, so an empty file gives an empty string, not nullopt.
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

}  // namespace wendlow::paths
