// A database store that cannot be read is an errored file like any other:
// one error line, the rows the index held for it kept, and read again by the
// next refresh rather than skipped as unchanged. Each way of being unreadable
// is made from a good store, in place.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "../fixtures/sqlite_stores.hpp"
#include "harness.hpp"

namespace {

using wendlow::fixtures::FixtureDb;
using wendlow::testing::lines;
using wendlow::testing::RunResult;
using wendlow::testing::Sandbox;
using wendlow::testing::sql_rows;
namespace fs = std::filesystem;
namespace fx = wendlow::fixtures;

// One way to spoil a store, with the error it must cause. An empty env leaves the choice of TMPDIR
// to the test.
struct Damage {
    std::string label;
    // Makes the store at `path` unreadable; may return an object that keeps
    // it so (a held lock) while it lives.
    std::function<std::shared_ptr<void>(const std::string& path, const Sandbox& box)> apply;
    std::string error;  // the error line's text after "path: "
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
};

// Opening for both reading and writing keeps the rest of the file, where a plain output stream
// would cut it to nothing. The file must exist already.
void overwrite(const std::string& path, std::size_t at, const std::string& bytes) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(at));
    file << bytes;
}

// The sandbox given here just supplies the path of a temporary folder that does not exist. The
// functions receive the sandbox of their own case when they are applied.
std::vector<Damage> damages(const Sandbox& box) {
    std::vector<Damage> out;
    out.push_back({"no database",
                   [](const std::string& path, const Sandbox&) {
                       // No SQLite header is left, so the file is not recognised as a database at
                       // all.
                       std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
                       return nullptr;
                   },
                   "cannot read the database: file is not a database",
                   {}});
    out.push_back({"damaged pages",
                   [](const std::string& path, const Sandbox&) {
                       // A SQLite file starts with a header of 100 bytes, which stays whole here.
                       // Bytes 100 to 6099 are overwritten, so the file still passes for a
                       // database and fails once its pages are read.
                       overwrite(path, 100, std::string(6000, '\xff'));
                       return nullptr;
                   },
                   "cannot read the database: database disk image is malformed",
                   {}});
    out.push_back({"pipe beside it",
                   [](const std::string& path, const Sandbox&) {
                       ::mkfifo((path + "-journal").c_str(), 0600);
                       // The store's own bytes are untouched in this case. The new time makes it
                       // look changed, since an unchanged file would be skipped and no error would
                       // appear. The pipe must be recognised by its type, because opening one to
                       // read can block until a writer comes.
                       fs::last_write_time(path, fs::file_time_type::clock::now());
                       return nullptr;
                   },
                   "cannot read the database: it or its -wal, -shm or -journal file is not a regular file",
                   {}});
    out.push_back({"lock held past the wait",
                   [](const std::string& path, const Sandbox&) -> std::shared_ptr<void> {
                       // The lock leaves no mark on the file, so the time has to tell the refresh
                       // to read it.
                       fs::last_write_time(path, fs::file_time_type::clock::now());
                       auto holder = std::make_shared<FixtureDb>(path);
                       // The transaction is left open, and the lock lasts until the returned
                       // object is destroyed.
                       holder->exec("begin exclusive");
                       return holder;
                   },
                   "cannot read the database: another program holds its lock (database is locked)",
                   {}});
    out.push_back({"a -wal of another database",
                   [](const std::string& path, const Sandbox& sandbox) -> std::shared_ptr<void> {
                       auto other = std::make_shared<FixtureDb>(sandbox.path("other.db"));
                       // Without automatic checkpoints the new table and row stay in the -wal
                       // file, which gives the copy below something to hold.
                       other->exec(
                           "pragma journal_mode=wal; pragma wal_autocheckpoint=0; create table z (x)");
                       other->exec("insert into z values (randomblob(5000))");
                       // A -wal file does not name its database. SQLite would lay these pages over
                       // the store's own and find table z where project is expected, which is how
                       // the mix-up comes to light.
                       fs::copy_file(sandbox.path("other.db-wal"), path + "-wal");
                       return other;
                   },
                   "cannot read the database: its -wal file does not belong to it or is damaged (the table "
                   "project is missing from it)",
                   {}});
    // Used twice, as TMPDIR and inside the expected message, so the two must stay the same string.
    const std::string missing_tmp = box.path("no-such-tmp");
    out.push_back({"no room for a private copy",
                   [](const std::string& path, const Sandbox&) -> std::shared_ptr<void> {
                       auto writer = std::make_shared<FixtureDb>(path);
                       writer->exec("pragma journal_mode=wal; pragma wal_autocheckpoint=0");
                       // Puts a change into the -wal file, so the store can't be read from its
                       // main file alone and a private copy is called for.
                       writer->exec("update part set time_updated = time_updated + 1");
                       // The connection has to outlive the refresh. Closing the last one would
                       // move the -wal back into the store and delete it, and no copy would be
                       // needed.
                       return writer;
                   },
                   "cannot read the database: cannot make a private folder in the temporary folder " +
                       missing_tmp + ": No such file or directory",
                   {{"TMPDIR", missing_tmp}}});
    return out;
}

TEST(UnreadableStore, IsOneErrorLineKeepsItsRowsAndIsReadAgainNextTime) {
    Sandbox probe;
    for (const Damage& damage : damages(probe)) {
        SCOPED_TRACE(damage.label);
        // A new sandbox for each case, so damage and index rows do not carry over to the next.
        Sandbox box;
        const std::string store = box.path("home/.local/share/opencode/opencode.db");
        fs::create_directories(fs::path(store).parent_path());
        fx::make_opencode_db(store, false);
        // Copied before any damage is done; the store is restored from it at the end.
        const std::string good = box.path("good.db");
        fs::copy_file(store, good);
        const std::string db = box.path("index.sqlite");
        const std::vector<std::string> refresh = {"--db",     db,         "refresh", "--home",
                                                  box.home(), "--source", "opencode"};
        const RunResult first = box.run(refresh);
        ASSERT_EQ(first.status, 0) << first.err;
        // The state that must survive the failure. Sorting by doc_key makes two readings
        // comparable.
        const auto rows = sql_rows(db, "select doc_key, text from messages order by doc_key");
        // With no rows to begin with, the later comparisons would pass without showing anything.
        ASSERT_FALSE(rows.empty());

        std::vector<std::pair<std::string, std::optional<std::string>>> env = damage.env;
        // Sends private copies into the sandbox, except in the case that brings its own TMPDIR.
        if (env.empty()) env.push_back({"TMPDIR", box.path("")});
        RunResult failed;
        {
            // Lives to the end of this block: through the failing run, but not into the mending
            // below, where a held lock or an open writer would get in the way.
            const std::shared_ptr<void> held = damage.apply(store, box);
            wendlow::testing::RunOptions options;
            options.env = env;
            failed = box.run(refresh, options);
        }
        // A store that fails does not fail the run; the error line and the count of errored files
        // report it.
        EXPECT_EQ(failed.status, 0);
        EXPECT_EQ(lines(failed.err),
                  (std::vector<std::string>{"  error: opencode " + store + ": " + damage.error}));
        EXPECT_EQ(lines(failed.out), (std::vector<std::string>{"Refreshed 0 message(s) into " + db,
                                                               "  opencode skipped errored files: 1"}));
        // The old rows are still there although the run stored no new ones.
        EXPECT_EQ(sql_rows(db, "select doc_key, text from messages order by doc_key"), rows);

        // Mended, the store is read again, though it may look as before.
        fs::remove(store + "-journal");
        // The side files go before the good copy comes back, as a foreign -wal would spoil that
        // one too. Removing a file that does not exist is no error here.
        fs::remove(store + "-wal");
        fs::remove(store + "-shm");
        fs::copy_file(good, store, fs::copy_options::overwrite_existing);
        const RunResult mended = box.run(refresh);
        EXPECT_EQ(mended.status, 0) << mended.err;
        EXPECT_EQ(mended.err, "");
        // The second line of the report. A count equal to the rows held before shows that the
        // store was read in full, not skipped.
        EXPECT_EQ(lines(mended.out).at(1), "  opencode: " + std::to_string(rows.size()));
        EXPECT_EQ(sql_rows(db, "select doc_key, text from messages order by doc_key"), rows);
    }
}

// A temporary folder too small for the copy is named as what is full, never
// taken for a full index: the store alone fails, its rows kept. The folder
// is a tiny tmpfs mounted in a mount namespace of the run's own.
TEST(UnreadableStore, AFullTemporaryFolderIsReportedAsSuch) {
    Sandbox box;
    const std::string store = box.path("home/.local/share/opencode/opencode.db");
    fs::create_directories(fs::path(store).parent_path());
    fx::make_opencode_db(store, false);
    const std::string db = box.path("index.sqlite");
    // A real folder that serves as the mount point.
    const std::string tmp = box.make_dir("small-tmp");
    // Runs with the ordinary temporary folder, so that the index holds rows before the trouble
    // starts.
    const auto first = box.run({"--db", db, "refresh", "--home", box.home(), "--source", "opencode"});
    ASSERT_EQ(first.status, 0) << first.err;
    const auto rows = sql_rows(db, "select doc_key, text from messages order by doc_key");

    // Stays open to the end of the test, which keeps the -wal file, and with it the need for a
    // private copy, in place.
    FixtureDb writer(store);
    writer.exec("pragma journal_mode=wal; pragma wal_autocheckpoint=0");
    // 200000 bytes stay in the -wal file, about three times the 65536 the small tmpfs can hold.
    writer.exec("create table filler (x); insert into filler values (randomblob(200000))");
    // In the inner shell the second "sh" is $0 and the folder is $1. After the shift, "$@" is the
    // wendlow command line, which exec puts in the shell's place. The -m gives the run its own
    // mount namespace, so the mount is gone when it ends.
    const std::vector<std::string> args = {"-m",
                                           "sh",
                                           "-c",
                                           "mount -t tmpfs -o size=64k tmpfs \"$1\" && shift && exec \"$@\"",
                                           "sh",
                                           tmp,
                                           WENDLOW_BINARY,
                                           "--db",
                                           db,
                                           "refresh",
                                           "--home",
                                           box.home(),
                                           "--source",
                                           "opencode"};
    wendlow::testing::RunOptions options;
    options.env = {{"TMPDIR", tmp}};
    const auto envp = box.environment(options.env);
    // Tries the same mount without wendlow. Where mounting is not permitted the test is skipped,
    // so a failure further on concerns the program and not the machine.
    const auto probe = wendlow::testing::run_process(
        "/usr/bin/unshare", {"-m", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs \"$1\"", "sh", tmp}, envp,
        options);
    if (probe.status != 0) GTEST_SKIP() << "cannot mount a tmpfs here: " << probe.err;
    const auto full = wendlow::testing::run_process("/usr/bin/unshare", args, envp, options);
    // The index lies outside the small folder and still has room, so the run itself succeeds and
    // just the store counts as errored.
    EXPECT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(
        lines(full.err),
        (std::vector<std::string>{"  error: opencode " + store +
                                  ": cannot read the database: no room left in the temporary folder " + tmp +
                                  " for a private copy of it; free some space there or set TMPDIR to a "
                                  "folder with more room"}));
    EXPECT_EQ(sql_rows(db, "select doc_key, text from messages order by doc_key"), rows);
}

}  // namespace
