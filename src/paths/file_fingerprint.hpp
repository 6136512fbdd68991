#pragma once
// What the refresh compares to decide whether a transcript file changed since
// it was indexed, and what the doctor compares to report changed files.

#include <cstdint>
#include <string>

namespace wendlow::paths {

struct FileFingerprint {
    std::int64_t size = 0;      // bytes
    std::int64_t mtime_ns = 0;  // modification time, nanoseconds since the epoch
};

// The size and modification time of the file at `path`, following symbolic
// links; for a SQLite store with a -wal file beside it, the sizes summed and
// the later of the two times (looked for only where may_have_wal). Throws std::filesystem::filesystem_error
// when the file cannot be examined (missing, no permission, a dangling link).
FileFingerprint file_fingerprint(const std::string& path);

// False for a transcript's name (ending in .jsonl, .json or .md, in any
// case), beside which no -wal is looked for; true for any other name, a
// database store's above all.
bool may_have_wal(const std::string& path);

// The fingerprints of many files, asked for folder by folder: the folder of
// the last file is kept open, so that a file beside it is examined by its
// name, without the walk down its whole path that a plain stat makes (most
// of the cost of a refresh that finds nothing changed). The same answers,
// and the same errors, as file_fingerprint.
class FolderFingerprints {
public:
    FolderFingerprints() = default;
    ~FolderFingerprints();
    FolderFingerprints(const FolderFingerprints&) = delete;
    FolderFingerprints& operator=(const FolderFingerprints&) = delete;

    FileFingerprint of(const std::string& path);

private:
    std::string folder_;
    int descriptor_ = -1;
};

// True when nothing is at `path` any more (following symbolic links, so a
// dangling link counts as gone): no such file, or a component of the path
// that is no folder. A file that exists but cannot be examined (no
// permission, an I/O error) is not gone.
bool file_is_gone(const std::string& path);

}  // namespace wendlow::paths
