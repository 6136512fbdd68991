#pragma once
// Whether an append-only transcript only grew since its last reading, so that
// the next reading can go on where that one stopped instead of starting over.

#include <cstdint>
#include <optional>
#include <string>

#include "paths/file_fingerprint.hpp"
#include "sources/tail_reading.hpp"
#include "store/thread_store.hpp"

namespace wendlow::refresh {

// How many bytes at each end of what was read are compared: a rewritten
// file almost always differs in its first or its last line.
inline constexpr std::int64_t TAIL_CHECK_BYTES = 4096;

// The device and inode of the file at `path` (following links); nullopt when
// it cannot be examined.
struct FileIdentity {
    std::int64_t device = 0;
    std::int64_t inode = 0;
};
std::optional<FileIdentity> file_identity(const std::string& path);

// True when the file at `path` is still the one `tail` describes and only
// grew: same device and inode, larger now (`now`), and the same bytes at the
// start and at the end of what was read.
bool file_only_grew(const std::string& path, const store::FileTail& tail, const FileIdentity& identity,
                    const paths::FileFingerprint& now);

// The tail to save after a reading that stopped at `stopped`, of the file as
// it was before the reading (`identity`, `read`). Throws models::ReadError
// when the file cannot be read for its end bytes.
store::FileTail tail_after_reading(const std::string& path, const sources::ReadResume& stopped,
                                   const FileIdentity& identity, const paths::FileFingerprint& read);

}  // namespace wendlow::refresh
