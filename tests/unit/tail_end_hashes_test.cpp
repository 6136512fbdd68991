// The saved tail's hashes of the first and last bytes of what was read, for
// readings that stop before, at and past the point where the two ends meet
// (one read of the file gives both there): each hash is that of its own
// bytes, and the tail lets the grown file be read on.

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "../support/temp_dir.hpp"
#include "paths/file_fingerprint.hpp"
#include "refresh/tail_check.hpp"

using namespace wendlow::refresh;

namespace {

std::int64_t fnv1a_of(const std::string& bytes) {
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<std::int64_t>(h);
}

}  // namespace

TEST(TailEndHashes, AreThoseOfEachEndWhereverTheReadingStopped) {
    const wendlow::testing::TempDir dir("tail-end-hashes");
    std::mt19937 random(5);
    const std::int64_t k = TAIL_CHECK_BYTES;
    for (const std::int64_t offset : {std::int64_t{0}, std::int64_t{1}, std::int64_t{100}, k - 1, k, k + 1,
                                      k + 1500, 2 * k - 1, 2 * k, 2 * k + 1, 3 * k + 7}) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        std::string bytes(static_cast<std::size_t>(offset + 300), '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        const std::string path = (dir.root() / ("f" + std::to_string(offset))).string();
        std::ofstream(path, std::ios::binary) << bytes;
        const std::optional<FileIdentity> identity = file_identity(path);
        ASSERT_TRUE(identity);
        const wendlow::paths::FileFingerprint read = wendlow::paths::file_fingerprint(path);
        wendlow::sources::ReadResume stopped;
        stopped.offset = static_cast<std::uint64_t>(offset);
        const wendlow::store::FileTail tail = tail_after_reading(path, stopped, *identity, read);
        const auto head_end = static_cast<std::size_t>(std::min(offset, k));
        const auto tail_begin = static_cast<std::size_t>(std::max<std::int64_t>(0, offset - k));
        EXPECT_EQ(tail.head_hash, fnv1a_of(bytes.substr(0, head_end)));
        EXPECT_EQ(tail.tail_hash,
                  fnv1a_of(bytes.substr(tail_begin, static_cast<std::size_t>(offset) - tail_begin)));
        std::ofstream(path, std::ios::binary | std::ios::app) << "more";
        EXPECT_TRUE(file_only_grew(path, tail, *identity, wendlow::paths::file_fingerprint(path)));
    }
}
