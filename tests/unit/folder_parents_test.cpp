// Folders sifted by their parents keep every folder there is, and the folders
// holding a project store come out as from the whole list.

#include "refresh/folder_parents.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "sources/catalogue.hpp"

namespace fs = std::filesystem;
using wendlow::refresh::folders_with_existing_parents;
using wendlow::testing::TempDir;

namespace {

// A tree with folders, files, a link to a folder, a dangling link, and
// project stores in some folders.
void make_tree(const TempDir& dir) {
    dir.mkdir("p/a/b/c");
    dir.mkdir("p/a/x");
    dir.mkdir("q");
    dir.write("p/file");
    dir.write("p/a/.aider.chat.history.md", "# aider chat started at 2024-01-01 10:00:00\n");
    dir.write("p/a/b/.crush/crush.db");
    dir.write("q/.opencode/opencode.db");
    // Through this link p/link/b resolves to p/a/b. The next link points at p/none, which is never
    // created, so nothing can exist below it.
    fs::create_directory_symlink(dir.path("p/a"), dir.path("p/link"));
    fs::create_directory_symlink(dir.path("p/none"), dir.path("p/dangling"));
}

}  // namespace

TEST(FolderParents, KeepsEveryFolderThereIsAndDropsOnlyUnderMissingOnes) {
    TempDir dir;
    make_tree(dir);
    const std::string r = dir.path();
    // The flag tells whether the folder survives the sifting, not whether it exists: p/a/b/missing
    // is kept because only its parent is looked at.
    struct Case {
        std::string folder;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"/", true},
        {"x", true},  // no parent named
        {"/x-not-there", true},
        {r + "/p/a/b/c", true},
        {r + "/p/a/b/c/", true},
        {r + "/p//a/./b", true},
        {r + "/p/link/b", true},
        {r + "/p/a/../a/b", true},
        {r + "/p/a/b/missing", true},  // its parent is there
        {r + "/p/missing/b", false},
        {r + "/p/missing/b/c/d", false},
        {r + "/p/file/b", false},
        {r + "/p/dangling/b", false},
        {r + "/p/missing/../a", false},  // resolving walks the missing folder too
        {"", true},
    };
    for (const Case& c : cases) {
        // Each folder is passed alone, so the result holds one entry or none and its size answers
        // the question.
        const auto kept = folders_with_existing_parents({c.folder});
        EXPECT_EQ(kept.size() == 1, c.kept) << c.folder;
        std::error_code error;
        // Checks the table against the file system itself: a path that is a directory must never
        // be dropped. The overload with an error code gives false for a missing path instead of
        // throwing.
        if (fs::is_directory(c.folder, error)) {
            EXPECT_EQ(kept.size(), 1u) << c.folder;
        }
    }
}

TEST(FolderParents, StoresFoundAsFromTheWholeList) {
    TempDir dir;
    make_tree(dir);
    const std::string r = dir.path();
    // Mixes real names with a file, both links and a missing name. An empty part yields a doubled
    // or trailing slash, and ".." may climb above the temporary folder.
    const std::vector<std::string> parts = {"p",    "a",        "b",       "c", "x",  "q", "file",
                                            "link", "dangling", "missing", ".", "..", ""};
    std::mt19937 rng(34);
    std::uniform_int_distribution<std::size_t> depth(0, 5);
    std::uniform_int_distribution<std::size_t> pick(0, parts.size() - 1);
    for (int round = 0; round < 100; ++round) {
        std::vector<std::string> folders;
        for (int i = 0; i < 30; ++i) {
            std::string folder = r;
            // The depth is drawn once, before the loop. Depth 0 leaves the root itself, so a list
            // can hold the same folder several times.
            for (std::size_t d = depth(rng); d > 0; --d) folder += "/" + parts[pick(rng)];
            folders.push_back(folder);
        }
        const auto kept = folders_with_existing_parents(folders);
        for (const std::string& folder : folders) {
            std::error_code error;
            if (fs::is_directory(folder, error)) {
                // The folder must come back spelled as it was given, since the search compares
                // plain strings: a kept "p//a" does not count for "p/a".
                EXPECT_NE(std::find(kept.begin(), kept.end(), folder), kept.end()) << folder;
            }
        }
        // Dropped folders cannot hold a store, as they do not exist, so sifting first must leave
        // this result unchanged.
        EXPECT_EQ(wendlow::sources::folders_holding_project_stores(kept),
                  wendlow::sources::folders_holding_project_stores(folders))
            << "round " << round;
    }
}
