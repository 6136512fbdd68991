#include "paths/file_fingerprint.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace wendlow::paths {

FileFingerprint file_fingerprint(const std::string& path) {
    // std::filesystem::last_write_time has an unspecified clock and loses the
    // nanoseconds on some libraries; stat() gives the exact integer the index
    // stores and compares.
#ifdef _WIN32
    struct _stat64 st {};
    if (::_stat64(path.c_str(), &st) != 0) {
        throw std::filesystem::filesystem_error("cannot examine file", path,
                                                std::error_code(errno, std::generic_category()));
    }
    return {static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtime) * 1000000000};
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        throw std::filesystem::filesystem_error("cannot examine file", path,
                                                std::error_code(errno, std::generic_category()));
    }
#ifdef __APPLE__
    const auto& mtime = st.st_mtimespec;
#else
    const auto& mtime = st.st_mtim;
#endif
    return {static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(mtime.tv_sec) * 1000000000 + static_cast<std::int64_t>(mtime.tv_nsec)};
#endif
}

}  // namespace wendlow::paths
