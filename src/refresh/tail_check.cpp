// The end bytes of what a reading took from a file are hashed when it ends
// and compared before the next one goes on from there. Both ends are read
// with pread on a descriptor opened for the purpose; a file that can no
// longer be opened is read whole, which reports the failure as usual.

#include "refresh/tail_check.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "models/message_sink.hpp"
#include "paths/regular_file.hpp"

namespace wendlow::refresh {

namespace {

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

std::int64_t fnv1a(const char* bytes, std::size_t size) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
    return static_cast<std::int64_t>(h);
}

// Bytes [begin, end) of the open file into `bytes`; false on a short read.
bool read_range(int fd, std::int64_t begin, std::int64_t end, std::vector<char>& bytes) {
    bytes.resize(static_cast<std::size_t>(end - begin));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got,
                                  static_cast<off_t>(begin) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The hash of bytes [begin, end) of the open file; nullopt on a short read.
std::optional<std::int64_t> range_hash(int fd, std::int64_t begin, std::int64_t end) {
    std::vector<char> bytes;
    if (!read_range(fd, begin, end, bytes)) return std::nullopt;
    return fnv1a(bytes.data(), bytes.size());
}

struct EndHashes {
    std::int64_t head = 0;
    std::int64_t tail = 0;
};

std::optional<EndHashes> end_hashes(int fd, std::int64_t offset) {
    const std::int64_t head_end = std::min(offset, TAIL_CHECK_BYTES);
    const std::int64_t tail_begin = std::max<std::int64_t>(0, offset - TAIL_CHECK_BYTES);
    if (tail_begin <= head_end) {
        // The ends touch or overlap (most transcripts are this small): one
        // read of what was read gives both.
        std::vector<char> bytes;
        if (!read_range(fd, 0, offset, bytes)) return std::nullopt;
        if (tail_begin == 0) {
            const std::int64_t both = fnv1a(bytes.data(), bytes.size());
            return EndHashes{both, both};
        }
        return EndHashes{fnv1a(bytes.data(), static_cast<std::size_t>(head_end)),
                         fnv1a(bytes.data() + tail_begin, static_cast<std::size_t>(offset - tail_begin))};
    }
    const std::optional<std::int64_t> head = range_hash(fd, 0, head_end);
    const std::optional<std::int64_t> tail = range_hash(fd, tail_begin, offset);
    if (!head || !tail) return std::nullopt;
    return EndHashes{*head, *tail};
}

}  // namespace

std::optional<FileIdentity> file_identity(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::int64_t>(status.st_dev), static_cast<std::int64_t>(status.st_ino)};
}

bool file_only_grew(const std::string& path, const store::FileTail& tail, const FileIdentity& identity,
                    const paths::FileFingerprint& now) {
    if (identity.device != tail.device || identity.inode != tail.inode) return false;
    if (now.size <= tail.size || tail.offset > tail.size || tail.offset < 0) return false;
    std::string reason;
    Descriptor file{paths::open_regular_file(path, reason)};
    if (file.fd < 0) return false;
    const std::optional<EndHashes> hashes = end_hashes(file.fd, tail.offset);
    return hashes && hashes->head == tail.head_hash && hashes->tail == tail.tail_hash;
}

store::FileTail tail_after_reading(const std::string& path, const sources::ReadResume& stopped,
                                   const FileIdentity& identity, const paths::FileFingerprint& read) {
    std::string reason;
    Descriptor file{paths::open_regular_file(path, reason)};
    if (file.fd < 0) throw models::ReadError("cannot open " + path + ": " + reason);
    const auto offset = static_cast<std::int64_t>(stopped.offset);
    const std::optional<EndHashes> hashes = end_hashes(file.fd, offset);
    if (!hashes) throw models::ReadError("cannot read " + path + ": " + std::strerror(EIO));
    store::FileTail tail;
    tail.device = identity.device;
    tail.inode = identity.inode;
    tail.size = read.size;
    tail.mtime_ns = read.mtime_ns;
    tail.offset = offset;
    tail.lines = stopped.lines;
    tail.records = stopped.records;
    tail.head_hash = hashes->head;
    tail.tail_hash = hashes->tail;
    tail.reader_state = stopped.state;
    return tail;
}

}  // namespace wendlow::refresh
