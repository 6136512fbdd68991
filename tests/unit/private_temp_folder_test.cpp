// Private temporary folders: owner-only, removed by their holder, and the
// ones a killed process left removed by the next sweep, never one in use.

#include "paths/private_temp_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "../support/scoped_env.hpp"
#include "../support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace paths = wendlow::paths;
using wendlow::testing::ScopedEnv;
using wendlow::testing::TempDir;

// The mask keeps the nine permission bits and drops the special ones, so the result compares
// directly with 0700.
unsigned mode_of(const fs::path& path) {
    return static_cast<unsigned>(fs::status(path).permissions()) & 0777u;
}

// The mask belongs to the whole process, so the old value, which umask returns when setting a new
// one, is put back on leaving the scope.
struct Umask {
    explicit Umask(mode_t mask) : before(::umask(mask)) {}
    ~Umask() { ::umask(before); }
    mode_t before;
};

TEST(PrivateTempFolder, IsOwnerOnlyUnderAnyUmaskAndGoesWithItsHolder) {
    TempDir temp("tmpdir");
    const ScopedEnv tmpdir("TMPDIR", temp.path());
    // A mask of 0 takes no bits away, so the 0700 found below must come from the way the folder is
    // made.
    const Umask open_umask(0);
    std::string kept;
    {
        paths::PrivateTempFolder folder = paths::make_private_temp_folder();
        kept = folder.path;
        EXPECT_EQ(fs::path(kept).parent_path(), fs::path(temp.path()));
        EXPECT_EQ(fs::path(kept).filename().string().rfind("wendlow-copy-", 0), 0u) << kept;
        EXPECT_EQ(mode_of(kept), 0700u);
        EXPECT_EQ(paths::held_temp_folders(), 1);
        std::ofstream(kept + "/store.db") << "x";
        // A folder in use is never swept, not even by its own process.
        EXPECT_EQ(paths::remove_abandoned_temp_folders(), 0);
        EXPECT_TRUE(fs::exists(kept + "/store.db"));
        // Moving hands over the duty to remove the folder. The source is left with an empty path,
        // and the folder goes when the new holder leaves the scope.
        paths::PrivateTempFolder moved = std::move(folder);
        EXPECT_TRUE(folder.path.empty());
        EXPECT_EQ(moved.path, kept);
    }
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(paths::held_temp_folders(), 0);
}

TEST(PrivateTempFolder, AFolderThatCannotBeMadeNamesTheTemporaryFolder) {
    TempDir temp("tmpdir");
    const std::string missing = temp.path() + "/missing";
    const ScopedEnv tmpdir("TMPDIR", missing);
    // The message is checked as well as the type, so the exception is caught by hand, and a call
    // that returns normally has to be reported as a failure.
    try {
        paths::make_private_temp_folder();
        ADD_FAILURE() << "made a folder in " << missing;
    } catch (const paths::TempFolderError& error) {
        EXPECT_EQ(std::string(error.what()), "cannot make a private folder in the temporary folder " +
                                                 missing + ": No such file or directory");
    }
}

// What a sweep removes: abandoned copies of this version (no lock held) at
// once, an older version's only when they are old and hold a copy's names
// alone; never anything else.
TEST(PrivateTempFolder, SweepRemovesAbandonedCopiesOnly) {
    TempDir temp("tmpdir");
    const ScopedEnv tmpdir("TMPDIR", temp.path());
    auto make = [&](const std::string& name, const std::vector<std::string>& files) {
        const fs::path dir = fs::path(temp.path()) / name;
        fs::create_directories(dir);
        for (const auto& file : files) std::ofstream(dir / file) << "copy";
        return dir;
    };
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(2);
    const fs::path abandoned = make("wendlow-copy-AAAAAA", {"store.db", "store.db-wal", "store.db-shm"});
    const fs::path abandoned_empty = make("wendlow-copy-BBBBBB", {});
    const fs::path legacy_old = make("wendlow-store-CCCCCC", {"store.db", "store.db-wal"});
    // The time is set after the files are written, since creating a file in a folder renews the
    // folder's modification time.
    fs::last_write_time(legacy_old, old_time);
    const fs::path legacy_young = make("wendlow-store-DDDDDD", {"store.db"});
    const fs::path legacy_other = make("wendlow-store-EEEEEE", {"notes.txt"});
    fs::last_write_time(legacy_other, old_time);
    const fs::path unrelated = make("wendlow-test-FFFFFF", {"store.db"});
    const fs::path longer_name = make("wendlow-copy-room-HHHHHH", {});
    const fs::path other_files = make("wendlow-copy-IIIIII", {"store.db", "notes.txt"});
    // The name fits the pattern, but it is a link to a folder that must stay, so neither the link
    // nor its target may go.
    fs::create_directory_symlink(unrelated, fs::path(temp.path()) / "wendlow-copy-GGGGGG");
    paths::PrivateTempFolder held = paths::make_private_temp_folder();

    // The three are the full copy, the empty one and the old "wendlow-store-" folder. The young
    // one stays for its age, two others for their "notes.txt", and "wendlow-copy-room-HHHHHH" for
    // its longer name.
    EXPECT_EQ(paths::remove_abandoned_temp_folders(), 3);
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_FALSE(fs::exists(abandoned_empty));
    EXPECT_FALSE(fs::exists(legacy_old));
    EXPECT_TRUE(fs::exists(legacy_young / "store.db"));
    EXPECT_TRUE(fs::exists(legacy_other / "notes.txt"));
    EXPECT_TRUE(fs::exists(unrelated / "store.db"));
    EXPECT_TRUE(fs::is_directory(longer_name));
    EXPECT_TRUE(fs::exists(other_files / "notes.txt"));
    EXPECT_TRUE(fs::is_symlink(fs::path(temp.path()) / "wendlow-copy-GGGGGG"));
    // The held folder has the same kind of name as the abandoned ones; what spares it is that it
    // is still in use.
    EXPECT_TRUE(fs::is_directory(held.path));
}

}  // namespace
