// A run tells unchanged files from the file records it reads once at its
// first file, without a savepoint or a lookup per file. It must end exactly
// as the plain way (a lookup of each file inside its savepoint) ends: the
// same report, the same rows and file records, after any sequence of
// appends, rewrites, touches, removals and new files, and with a source
// named twice and a file included twice in one run, whose second look must
// see what the first one wrote.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../support/index_picture.hpp"
#include "../support/report_picture.hpp"
#include "../support/temp_dir.hpp"
#include "paths/file_fingerprint.hpp"
#include "refresh/known_files.hpp"
#include "refresh/pipeline.hpp"
#include "store/thread_store.hpp"

namespace fs = std::filesystem;
using namespace wendlow::refresh;
using wendlow::store::ThreadStore;
using wendlow::testing::index_picture;
using wendlow::testing::rows_of;

namespace {

const std::vector<std::string> WORDS = {"alpha", "gamma", "error", "parser", "socket", "zeta"};

std::string random_line(std::mt19937& random, bool claude, std::int64_t serial) {
    std::string text = WORDS[random() % WORDS.size()] + " " + std::to_string(serial);
    if (claude) {
        return R"({"sessionId":"C)" + std::to_string(random() % 3) + R"(","cwd":"/w/p","type":"user",)" +
               R"("message":{"role":"user","content":")" + text + R"("},"uuid":"u)" + std::to_string(serial) +
               "\"}\n";
    }
    return R"({"text":")" + text + "\"}\n";
}

}  // namespace

TEST(RefreshFileChecks, RecordsReadOnceEndAsALookupPerFile) {
    const wendlow::testing::TempDir dir("file-checks");
    const fs::path home = dir.root() / "home";
    const fs::path extra = dir.root() / "extra";
    std::vector<fs::path> files;
    for (int i = 0; i < 6; ++i)
        files.push_back(home / ".claude/projects/p" / ("s" + std::to_string(i) + ".jsonl"));
    for (int i = 0; i < 4; ++i) files.push_back(extra / ("x" + std::to_string(i) + ".jsonl"));
    fs::create_directories(files.front().parent_path());
    fs::create_directories(extra);
    std::mt19937 random(11);
    std::int64_t serial = 0;
    auto is_claude = [&](const fs::path& file) { return file.parent_path() != extra; };
    auto write = [&](const fs::path& file, std::ios::openmode mode) {
        std::ofstream out(file, std::ios::binary | mode);
        const int lines = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < lines; ++i) out << random_line(random, is_claude(file), ++serial);
    };
    for (const auto& file : files) write(file, std::ios::trunc);

    ThreadStore once((dir.root() / "once.sqlite").string());
    ThreadStore plain((dir.root() / "plain.sqlite").string());
    BatchLimits once_limits;
    BatchLimits plain_limits;
    plain_limits.file_checks = FileChecks::LookupPerFile;
    // claude twice, and one file of the folder included again on its own.
    const std::vector<std::string> sources = {"claude", "codex", "claude"};
    const std::vector<std::string> include = {extra.string(), (extra / "x0.jsonl").string()};
    for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const int changes = static_cast<int>(random() % 4);
        for (int change = 0; change < changes; ++change) {
            const fs::path& file = files[random() % files.size()];
            switch (random() % 6) {
                case 0:
                case 1:
                    write(file, std::ios::app);
                    break;
                case 2:
                    write(file, std::ios::trunc);
                    break;
                case 3:
                    if (fs::exists(file))
                        fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(1));
                    break;
                case 4:
                    fs::remove(file);
                    break;
                default:
                    // Same size, other bytes, the old time: both ways skip it.
                    if (fs::exists(file)) {
                        const auto when = fs::last_write_time(file);
                        std::fstream edit(file, std::ios::binary | std::ios::in | std::ios::out);
                        edit.seekp(0);
                        edit << "{";
                        edit.close();
                        fs::last_write_time(file, when);
                    }
                    break;
            }
        }
        const Force force = random() % 10 == 0 ? Force::Yes : Force::No;
        const Prune prune = random() % 3 == 0 ? Prune::Yes : Prune::No;
        const RefreshReport a = refresh_store(once, sources, {}, home.string(), std::nullopt, force,
                                              std::nullopt, include, nullptr, once_limits, prune);
        const RefreshReport b = refresh_store(plain, sources, {}, home.string(), std::nullopt, force,
                                              std::nullopt, include, nullptr, plain_limits, prune);
        EXPECT_EQ(wendlow::testing::report_picture(a), wendlow::testing::report_picture(b));
        EXPECT_EQ(index_picture(once), index_picture(plain));
        const char* records =
            "SELECT source, path, mtime_ns, size, message_count FROM indexed_files ORDER BY 1, 2";
        EXPECT_EQ(rows_of(once.conn(), records), rows_of(plain.conn(), records));
        if (::testing::Test::HasFailure()) return;
    }
}

// A transcript has no -wal: none is looked for beside one, whatever is there.
// Any other name may be a database store's, whose -wal counts.
TEST(RefreshFileChecks, WalLookedForOnlyBesideNamesThatMayBeDatabases) {
    const struct {
        const char* name;
        bool may_have_wal;
    } cases[] = {
        {"session.jsonl", false},   {"SESSION.JSONL", false}, {"task.json", false},
        {"chat.history.md", false}, {"crush.db", true},       {"state.vscdb", true},
        {"threads.db", true},       {"store.sqlite", true},   {"notes.jsonl.db", true},
        {"archive.json.bak", true},
    };
    const wendlow::testing::TempDir dir("wal-names");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wendlow::paths::may_have_wal(c.name), c.may_have_wal);
        const std::string file = (dir.root() / c.name).string();
        std::ofstream(file, std::ios::binary) << std::string(10, 'f');
        std::ofstream(file + "-wal", std::ios::binary) << std::string(5, 'w');
        EXPECT_EQ(wendlow::paths::file_fingerprint(file).size, c.may_have_wal ? 15 : 10);
    }
}

// Files examined through their open folder answer as a plain stat of their
// whole path does, in the same folder or the next, through links, and fail
// the same way for a file that is gone or a link that leads nowhere.
TEST(RefreshFileChecks, FolderFingerprintsEqualThePlainOnes) {
    const wendlow::testing::TempDir dir("folder-fingerprints");
    const fs::path root = dir.root();
    fs::create_directories(root / "a" / "deeper");
    fs::create_directories(root / "b");
    std::ofstream(root / "a" / "one.jsonl") << "1";
    std::ofstream(root / "a" / "two.jsonl") << "22";
    std::ofstream(root / "a" / "deeper" / "three.jsonl") << "333";
    std::ofstream(root / "b" / "four.jsonl") << "4444";
    std::ofstream(root / "b" / "store.db") << "55555";
    std::ofstream(root / "b" / "store.db-wal") << "66";
    fs::create_symlink(root / "a" / "one.jsonl", root / "b" / "link.jsonl");
    fs::create_symlink(root / "nowhere", root / "b" / "dangling.jsonl");
    const std::vector<fs::path> paths = {
        root / "a" / "one.jsonl",     root / "a" / "two.jsonl",      root / "a" / "deeper" / "three.jsonl",
        root / "a" / "missing.jsonl", root / "b" / "four.jsonl",     root / "b" / "store.db",
        root / "b" / "link.jsonl",    root / "b" / "dangling.jsonl", root / "a" / "one.jsonl",
        root / "gone" / "five.jsonl",
    };
    wendlow::paths::FolderFingerprints folders;
    for (const fs::path& path : paths) {
        SCOPED_TRACE(path.string());
        std::optional<wendlow::paths::FileFingerprint> plain;
        std::optional<wendlow::paths::FileFingerprint> through_folder;
        try {
            plain = wendlow::paths::file_fingerprint(path.string());
        } catch (const fs::filesystem_error&) {
        }
        try {
            through_folder = folders.of(path.string());
        } catch (const fs::filesystem_error&) {
        }
        ASSERT_EQ(plain.has_value(), through_folder.has_value());
        if (plain) {
            EXPECT_EQ(plain->size, through_folder->size);
            EXPECT_EQ(plain->mtime_ns, through_folder->mtime_ns);
        }
    }
}

// Records holding values of types the table does not declare (written by
// hand, say), and pairs that read as one text (a path once as text and once as
// bytes): the records read at once answer every file as the store's own
// comparison does, whichever of a pair the table holds first.
TEST(RefreshFileChecks, RecordsOfOtherTypesAnswerAsTheStoreDoes) {
    for (const bool bytes_first : {true, false}) {
        SCOPED_TRACE(bytes_first ? "bytes first" : "text first");
        const wendlow::testing::TempDir dir("known-types");
        ThreadStore store((dir.root() / "index.sqlite").string());
        const std::string text_twin =
            "('claude', '/p/b.jsonl', 200, 20, 1), ('codex', '/p/e.jsonl', 100, 11, 1)";
        const std::string bytes_twin =
            "('claude', CAST('/p/b.jsonl' AS BLOB), 100, 10, 1), (CAST('codex' AS BLOB), '/p/e.jsonl', 100, "
            "10, 1)";
        store.conn().exec("INSERT INTO indexed_files (source, path, mtime_ns, size, message_count) VALUES " +
                          (bytes_first ? bytes_twin + ", " + text_twin : text_twin + ", " + bytes_twin) +
                          ", ('claude', '/p/a.jsonl', 100, 10, 1), ('claude', '/p/c.jsonl', '100x', 10, 1)"
                          ", ('claude', '/p/d.jsonl', 100, 10.5, 1)");
        KnownFiles known;
        for (const char* source : {"claude", "codex", "pi"}) {
            for (const char* path :
                 {"/p/a.jsonl", "/p/b.jsonl", "/p/c.jsonl", "/p/d.jsonl", "/p/e.jsonl", "/p/none.jsonl"}) {
                for (const auto& [mtime, size] : std::vector<std::pair<std::int64_t, std::int64_t>>{
                         {100, 10}, {200, 20}, {100, 11}, {100, 20}}) {
                    SCOPED_TRACE(std::string(source) + " " + path + " " + std::to_string(mtime) + " " +
                                 std::to_string(size));
                    EXPECT_EQ(known_file_is_current(known, store, source, path, {size, mtime}),
                              store.file_is_current(source, path, mtime, size));
                }
            }
        }
    }
}
