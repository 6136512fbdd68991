#include "paths/file_fingerprint.hpp"

#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace wendlow::paths {

namespace {

// The failure of stat() just made, naming the path.
std::filesystem::filesystem_error examine_error(const std::string& path) {
    return std::filesystem::filesystem_error("cannot examine file", path,
                                             std::error_code(errno, std::generic_category()));
}

#ifndef _WIN32
FileFingerprint fingerprint_of(const struct stat& st) {
#ifdef __APPLE__
    const auto& mtime = st.st_mtimespec;
#else
    const auto& mtime = st.st_mtim;
#endif
    return {static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(mtime.tv_sec) * 1000000000 + static_cast<std::int64_t>(mtime.tv_nsec)};
}
#endif

FileFingerprint own_fingerprint(const std::string& path) {
    // std::filesystem::last_write_time has an unspecified clock and loses the
    // nanoseconds on some libraries; stat() gives the exact integer the index
    // stores and compares.
#ifdef _WIN32
    struct _stat64 st {};
    if (::_stat64(path.c_str(), &st) != 0) throw examine_error(path);
    return {static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtime) * 1000000000};
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw examine_error(path);
    return fingerprint_of(st);
#endif
}

bool ends_with_folded(const std::string& text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const std::size_t start = text.size() - suffix.size();
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = text[start + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

}  // namespace

bool may_have_wal(const std::string& path) {
    for (const std::string_view transcript : {".jsonl", ".json", ".md"})
        if (ends_with_folded(path, transcript)) return false;
    return true;
}

FileFingerprint file_fingerprint(const std::string& path) {
    FileFingerprint fingerprint = own_fingerprint(path);
    // A SQLite store in WAL mode takes its newest turns into the -wal file and
    // leaves the main file untouched until a checkpoint; folding the -wal in
    // makes those turns count as a change. Transcript files have no -wal,
    // and looking for one beside each of them was a failed stat per file in
    // every refresh.
    if (!may_have_wal(path)) return fingerprint;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path + "-wal", ec)) {
        try {
            const FileFingerprint wal = own_fingerprint(path + "-wal");
            fingerprint.size += wal.size;
            fingerprint.mtime_ns = std::max(fingerprint.mtime_ns, wal.mtime_ns);
        } catch (const std::filesystem::filesystem_error&) {
            // Gone between the two looks: the main file alone stands.
        }
    }
    return fingerprint;
}

FolderFingerprints::~FolderFingerprints() {
#ifndef _WIN32
    if (descriptor_ >= 0) ::close(descriptor_);
#endif
}

FileFingerprint FolderFingerprints::of(const std::string& path) {
#ifdef _WIN32
    return file_fingerprint(path);
#else
    const std::size_t slash = path.rfind('/');
    // A database store's -wal is looked for by the plain way.
    if (slash == std::string::npos || slash + 1 == path.size() || may_have_wal(path))
        return file_fingerprint(path);
    const std::string_view folder(path.data(), slash == 0 ? 1 : slash);
    if (descriptor_ < 0 || folder != folder_) {
        if (descriptor_ >= 0) ::close(descriptor_);
        folder_.assign(folder);
#ifdef O_PATH
        descriptor_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
        descriptor_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
        if (descriptor_ < 0) return file_fingerprint(path);
    }
    struct stat st {};
    if (::fstatat(descriptor_, path.c_str() + slash + 1, &st, 0) != 0) throw examine_error(path);
    return fingerprint_of(st);
#endif
}

bool file_is_gone(const std::string& path) {
    std::error_code error;
    return std::filesystem::status(path, error).type() == std::filesystem::file_type::not_found;
}

}  // namespace wendlow::paths
