// A SQLite store in WAL mode changes only its -wal file until a checkpoint:
// its fingerprint must change with the -wal, and a file without one keeps the
// fingerprint of the file alone.

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "paths/file_fingerprint.hpp"

namespace {

using wendlow::paths::file_fingerprint;
using wendlow::testing::TempDir;

TEST(WalFingerprint, TheWalFileCountsAsPartOfTheStore) {
    TempDir dir;
    const std::string db = dir.write("crush.db", std::string(4096, 'd'));
    const auto alone = file_fingerprint(db);
    EXPECT_EQ(alone.size, 4096);

    dir.write("crush.db-wal", std::string(100, 'w'));
    const auto with_wal = file_fingerprint(db);
    EXPECT_EQ(with_wal.size, 4196);
    EXPECT_GE(with_wal.mtime_ns, alone.mtime_ns);

    dir.write("crush.db-wal", std::string(200, 'w'));
    EXPECT_EQ(file_fingerprint(db).size, 4296);

    // A -wal that is no regular file is not followed.
    std::filesystem::remove(dir.path("crush.db-wal"));
    dir.mkdir("crush.db-wal");
    EXPECT_EQ(file_fingerprint(db).size, 4096);
}

}  // namespace
