// The freshness stamps of a refresh that changed nothing are committed
// without a sync of their own, into an empty log or one that holds frames;
// every commit that writes anything else keeps its sync, the connection's
// level is left as it was, and closing the index still syncs the log and the
// index as it copies one into the other, leaving no file beside it. The syncs are counted by a file layer
// laid over SQLite's own, which passes every call on.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "../support/temp_dir.hpp"
#include "store/thread_store.hpp"

namespace fs = std::filesystem;
using wendlow::store::ThreadStore;

namespace {

int syncs = 0;
sqlite3_vfs* real_vfs = nullptr;
sqlite3_vfs counting_vfs{};
// One copy of each file kind's methods, its sync counted.
std::map<const sqlite3_io_methods*, std::unique_ptr<sqlite3_io_methods>> counted_methods;
std::map<const sqlite3_io_methods*, const sqlite3_io_methods*> real_methods;

int counted_sync(sqlite3_file* file, int flags) {
    ++syncs;
    return real_methods.at(file->pMethods)->xSync(file, flags);
}

int counted_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    const int rc = real_vfs->xOpen(real_vfs, name, file, flags, out_flags);
    if (rc != SQLITE_OK || file->pMethods == nullptr) return rc;
    const sqlite3_io_methods* real = file->pMethods;
    auto& copy = counted_methods[real];
    if (!copy) {
        copy = std::make_unique<sqlite3_io_methods>(*real);
        copy->xSync = counted_sync;
        real_methods[copy.get()] = real;
    }
    file->pMethods = copy.get();
    return rc;
}

// Counts syncs while it lives, as the default file layer.
class SyncCounter {
public:
    SyncCounter() {
        real_vfs = sqlite3_vfs_find(nullptr);
        counting_vfs = *real_vfs;
        counting_vfs.zName = "wendlow-sync-counter";
        counting_vfs.xOpen = counted_open;
        sqlite3_vfs_register(&counting_vfs, 1);
    }
    ~SyncCounter() {
        sqlite3_vfs_unregister(&counting_vfs);
        sqlite3_vfs_register(real_vfs, 1);
    }
    SyncCounter(const SyncCounter&) = delete;
    SyncCounter& operator=(const SyncCounter&) = delete;
};

std::int64_t synchronous_level(ThreadStore& store) {
    wendlow::sqlite::Statement query(store.conn(), "PRAGMA synchronous");
    return query.step() ? query.integer(0) : -1;
}

}  // namespace

TEST(StampCommit, StampsAloneMakeNoSyncOfTheirOwnAndEveryOtherCommitKeepsIts) {
    const wendlow::testing::TempDir dir("stamp-commit");
    const std::string db = dir.path("index.sqlite");
    const SyncCounter counter;
    { ThreadStore made(db); }
    {
        ThreadStore store(db);
        const std::int64_t level = synchronous_level(store);
        syncs = 0;
        store.mark_sources_checked({"pi"}, "2024-04-01T00:00:00+00:00");
        EXPECT_EQ(syncs, 0) << "a commit of the stamps alone into an empty log";
        EXPECT_EQ(synchronous_level(store), level);
    }
    EXPECT_GE(syncs, 2) << "closing: the log, then the index";
    {
        ThreadStore store(db);
        const std::int64_t level = synchronous_level(store);
        store.mark_file_indexed("claude", "/t/a.jsonl", 1, 1, 1);
        store.commit();  // the log now holds frames and its header

        syncs = 0;
        store.mark_file_indexed("claude", "/t/b.jsonl", 2, 2, 1);
        store.commit();
        EXPECT_GE(syncs, 1) << "a commit of a file record";

        syncs = 0;
        store.mark_sources_checked({"claude", "codex"}, "2024-05-01T00:00:00+00:00");
        EXPECT_EQ(syncs, 0) << "a commit of the stamps alone into a log that holds frames";
        EXPECT_EQ(synchronous_level(store), level);

        // Stamps written in a transaction that holds other writes: the
        // commit is that transaction's, with its sync.
        syncs = 0;
        store.mark_file_indexed("claude", "/t/c.jsonl", 3, 3, 1);
        store.mark_sources_checked({"claude"}, "2024-05-02T00:00:00+00:00");
        EXPECT_GE(syncs, 1) << "a commit of a file record and the stamps";
        EXPECT_EQ(synchronous_level(store), level);

        syncs = 0;
    }
    EXPECT_GE(syncs, 2) << "closing: the log, then the index";
    EXPECT_FALSE(fs::exists(db + "-wal"));
    EXPECT_FALSE(fs::exists(db + "-shm"));

    ThreadStore again(db);
    wendlow::sqlite::Statement stamps(
        again.conn(), "SELECT source || ' ' || last_checked_at FROM source_refresh_state ORDER BY 1");
    std::vector<std::string> found;
    while (stamps.step()) found.push_back(stamps.text(0));
    EXPECT_EQ(found,
              (std::vector<std::string>{"claude 2024-05-02T00:00:00+00:00", "codex 2024-05-01T00:00:00+00:00",
                                        "pi 2024-04-01T00:00:00+00:00"}));
    wendlow::sqlite::Statement files(again.conn(), "SELECT count(*) FROM indexed_files");
    ASSERT_TRUE(files.step());
    EXPECT_EQ(files.integer(0), 3);
}
