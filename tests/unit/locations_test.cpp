/*
 * Checks where the program keeps its data and configuration, how it tidies paths typed by a user,
 * how it restricts permissions and how it fingerprints files. The directory and path rules take
 * the platform name as an argument, and the directory rules also the home and environment, so
 * tables of cases can exercise Windows and macOS rules on one machine. The permission and
 * fingerprint tests work on real files instead, each below a temporary directory held by the
 * fixture, and read the resulting mode bits back from the file system.
 */
#include "paths/locations.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../support/scoped_env.hpp"
#include "../support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace wendlow::paths;

namespace {

// Joins with the separator of the machine the test runs on, so the expected text has the form
// std::filesystem gives there, even in the rows for other platforms.
std::string joined(std::initializer_list<const char*> parts) {
    fs::path p;
    for (const char* part : parts) p /= part;
    return p.string();
}

// Follows symbolic links and keeps just the nine permission bits, dropping the file type. A failed
// stat is reported but does not stop the test; the zeroed struct then gives mode 0.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// This fixture has the same name as the helper class it holds, which is why the member's type is
// written out in full. Each TEST_F gets a new fixture and so a new directory.
class TempDir : public ::testing::Test {
protected:
    wendlow::testing::TempDir dir{"locations"};
    // Must stay below `dir`: members are initialised in the order they are declared, and this one
    // reads from it.
    const fs::path root = dir.root();
};

}  // namespace

// One row of the table: the platform and variables handed to the functions, and the two
// directories expected back. The variables travel as a value, so the process environment is left
// alone.
struct DirCase {
    const char* platform;
    Environment env;
    std::string data;
    std::string config;
};

TEST(Locations, DataAndConfigDirectoryPerPlatformAndEnvironment) {
    // On the Windows rows data prefers LOCALAPPDATA and configuration prefers APPDATA. Either one
    // stands in for the other when it is missing, and with both empty the folders below the home
    // "H" are used; XDG_DATA_HOME has no effect there.
    const std::vector<DirCase> cases = {
        {"linux", {}, joined({"H", ".local", "share", "wendlow"}), joined({"H", ".config", "wendlow"})},
        {"linux", {{"XDG_DATA_HOME", "/x"}, {"XDG_CONFIG_HOME", "/y"}}, "/x/wendlow", "/y/wendlow"},
        // An empty value is the same as an unset one.
        {"linux",
         {{"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", ""}},
         joined({"H", ".local", "share", "wendlow"}),
         joined({"H", ".config", "wendlow"})},
        // A set absolute value is used as given, unexpanded; a relative one is
        // ignored, as the XDG rules say.
        {"linux", {{"XDG_DATA_HOME", "/abs/~d"}}, "/abs/~d/wendlow", joined({"H", ".config", "wendlow"})},
        {"linux",
         {{"XDG_DATA_HOME", "rel/~d"}, {"XDG_CONFIG_HOME", "rel"}},
         joined({"H", ".local", "share", "wendlow"}),
         joined({"H", ".config", "wendlow"})},
        {"freebsd", {{"XDG_DATA_HOME", "/x"}}, "/x/wendlow", joined({"H", ".config", "wendlow"})},
        // cygwin does not begin with "win": the XDG rules apply.
        {"cygwin",
         {{"XDG_CONFIG_HOME", "/c"}, {"APPDATA", "R"}},
         joined({"H", ".local", "share", "wendlow"}),
         "/c/wendlow"},
        {"darwin",
         {{"XDG_CONFIG_HOME", "/y"}, {"XDG_DATA_HOME", "/x"}, {"APPDATA", "R"}},
         joined({"H", "Library", "Application Support", "wendlow"}),
         joined({"H", "Library", "Application Support", "wendlow"})},
        {"win32",
         {{"LOCALAPPDATA", "L"}, {"APPDATA", "R"}},
         joined({"L", "wendlow"}),
         joined({"R", "wendlow"})},
        {"win32", {{"APPDATA", "R"}}, joined({"R", "wendlow"}), joined({"R", "wendlow"})},
        {"win32", {{"LOCALAPPDATA", "L"}}, joined({"L", "wendlow"}), joined({"L", "wendlow"})},
        {"win32",
         {{"LOCALAPPDATA", ""}, {"APPDATA", ""}, {"XDG_DATA_HOME", "/x"}},
         joined({"H", "AppData", "Local", "wendlow"}),
         joined({"H", "AppData", "Roaming", "wendlow"})},
        {"windows-arm", {{"APPDATA", "R"}}, joined({"R", "wendlow"}), joined({"R", "wendlow"})},
    };
    for (const auto& c : cases) {
        // Several rows share a platform name, so this trace narrows a failure down to the
        // platform; the compared paths tell which row it was.
        SCOPED_TRACE(c.platform);
        EXPECT_EQ(default_data_dir("H", c.env, c.platform), c.data);
        EXPECT_EQ(default_config_dir("H", c.env, c.platform), c.config);
    }
}

TEST(Locations, DefaultPathsFollowTheProcessEnvironment) {
    const wendlow::testing::ScopedEnv data_home("XDG_DATA_HOME", "/tmp/wendlow-xdg-test");
    EXPECT_EQ(default_db_path(), "/tmp/wendlow-xdg-test/wendlow/index.sqlite");
}

// The work is on the text alone: in "/tmp///x/./y/" the repeated slashes become one, the "." part
// goes and so does the last slash, leaving "/tmp/x/y". If nothing remains of a relative path, the
// answer is ".".
TEST(Locations, NormalizeUserPath) {
    struct Case {
        const char* platform;
        const char* in;
        const char* out;
    };
    // A leading double slash differs by platform: Linux reduces "//" to "/", while Windows keeps
    // it because it starts a server name. "C:rel" gets no separator after the colon, as that would
    // change a path relative to the drive's current folder into an absolute one. On Linux a
    // backslash is an ordinary character of a file name.
    const Case cases[] = {
        {"linux", "./data//index.sqlite", "data/index.sqlite"},
        {"linux", "/tmp///x/./y/", "/tmp/x/y"},
        {"linux", "", "."},
        {"linux", "./", "."},
        {"linux", "/", "/"},
        {"linux", "//", "/"},
        {"linux", "a/../b", "a/../b"},  // ".." may cross a symbolic link: kept
        {"linux", "~/x", "~/x"},        // no expansion
        {"linux", "a\\b", "a\\b"},
        {"win32", "C:/Users//me/./x.sqlite", "C:\\Users\\me\\x.sqlite"},
        {"win32", "./data//index.sqlite", "data\\index.sqlite"},
        {"win32", "//server/share/x", "\\\\server\\share\\x"},
        {"win32", "C:rel/x", "C:rel\\x"},
        {"win32", "/x", "\\x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_user_path(c.in, c.platform), c.out) << c.platform << " " << c.in;
    }
}

TEST_F(TempDir, EnsurePrivateDirCreatesParentsButTightensOnlyTheLeaf) {
    // A known mask makes the parents' mode predictable: 0777 without 022 is 0755. The mask belongs
    // to the whole process, so it is put back right after the call.
    const mode_t old_mask = ::umask(022);
    const fs::path leaf = root / "a" / "b" / "c";
    ensure_private_dir(leaf.string());
    ::umask(old_mask);
    EXPECT_EQ(mode_of(leaf), 0700u);
    EXPECT_EQ(mode_of(root / "a"), 0755u);
    EXPECT_EQ(mode_of(root / "a" / "b"), 0755u);

    // Loosens the leaf again to show that a directory which already exists is tightened too, not
    // just a newly made one.
    fs::permissions(leaf, fs::perms(0755), fs::perm_options::replace);
    ensure_private_dir(leaf.string());
    EXPECT_EQ(mode_of(leaf), 0700u);
}

TEST_F(TempDir, EnsurePrivateFileTightensExistingFilesOnly) {
    const fs::path file = root / "f";
    // The unnamed stream closes at the end of the statement, so the byte is written before the
    // mode is changed.
    std::ofstream(file) << "x";
    fs::permissions(file, fs::perms(0644), fs::perm_options::replace);
    ensure_private_file(file.string());
    EXPECT_EQ(mode_of(file), 0600u);

    // A missing file is neither an error nor created.
    ensure_private_file((root / "missing").string());
    EXPECT_FALSE(fs::exists(root / "missing"));

    // A directory in the file's place keeps the bits that let its owner enter it.
    fs::create_directory(root / "d");
    fs::permissions(root / "d", fs::perms(0755), fs::perm_options::replace);
    ensure_private_file((root / "d").string());
    EXPECT_EQ(mode_of(root / "d"), 0755u);
}

TEST_F(TempDir, EnsurePrivateStoragePathMakesFolderThenFile) {
    const fs::path file = root / "store" / "index.sqlite";
    ensure_private_storage_path(file.string());
    EXPECT_EQ(mode_of(root / "store"), 0700u);
    // The first call prepares the folder but leaves making the file to whoever opens it. The
    // second call, with the file in place, takes it from 0666 to 0600.
    EXPECT_FALSE(fs::exists(file));
    std::ofstream(file) << "x";
    fs::permissions(file, fs::perms(0666), fs::perm_options::replace);
    ensure_private_storage_path(file.string());
    EXPECT_EQ(mode_of(file), 0600u);
}

TEST_F(TempDir, EnsurePrivateDirFailsWhereAFileStands) {
    std::ofstream(root / "file") << "x";
    EXPECT_THROW(ensure_private_dir((root / "file" / "sub").string()), fs::filesystem_error);
}

TEST_F(TempDir, FileFingerprintFollowsLinksAndKeepsNanoseconds) {
    const fs::path file = root / "t.jsonl";
    std::ofstream(file) << "12345";
    // The first entry is the access time, the second the modification time. In nanoseconds the
    // latter is 1700000000 * 10^9 + 123456789, which fits in 64 bits but exceeds 2^53, so passing
    // it through a double would lose its last digits.
    struct timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    fs::create_symlink(file, root / "link.jsonl");

    const FileFingerprint direct = file_fingerprint(file.string());
    EXPECT_EQ(direct.size, 5);
    EXPECT_EQ(direct.mtime_ns, 1700000000123456789LL);
    // The link has its own size and time; equal values show that the target was measured.
    const FileFingerprint linked = file_fingerprint((root / "link.jsonl").string());
    EXPECT_EQ(linked.size, direct.size);
    EXPECT_EQ(linked.mtime_ns, direct.mtime_ns);

    // Since links are followed, one without a target fails just as a missing file does.
    fs::create_symlink(root / "gone", root / "dangling");
    EXPECT_THROW(file_fingerprint((root / "dangling").string()), fs::filesystem_error);
    EXPECT_THROW(file_fingerprint((root / "missing").string()), fs::filesystem_error);
}
