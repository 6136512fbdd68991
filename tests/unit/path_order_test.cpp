// Ordering and identity of discovered paths, and the listing below a folder.

#include "paths/path_order.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "../support/temp_dir.hpp"
#include "paths/file_listing.hpp"

namespace paths = wendlow::paths;

namespace {

using wendlow::paths::PathStyle;
using wendlow::testing::TempDir;

// Comparing whole texts would give another order: '-' (0x2D) sorts before '/' (0x2F), so
// "/s/a-b.jsonl" would precede "/s/a/x.jsonl". By components, "a" is a prefix of "a-b.jsonl" and
// comes first. Empty and "." components do not count, so "/s//a/./c" is compared as s, a, c.
TEST(PathOrder, SortsComponentByComponentByCodePoint) {
    struct Case {
        const char* a;
        const char* b;
        PathStyle style;
    };
    const Case cases[] = {
        {"/s/B.jsonl", "/s/a.jsonl", PathStyle::Posix},
        {"/s/a/x.jsonl", "/s/a-b.jsonl", PathStyle::Posix},  // a prefix component comes first
        {"/s/a", "/s/a/b", PathStyle::Posix},
        {"/s/z.jsonl", "/s/\xc3\xa9.jsonl", PathStyle::Posix},  // é (U+00E9) after z
        {"/s//a/./c", "/s/b", PathStyle::Posix},
        {"C:\\s\\a.jsonl", "C:/s/B.jsonl", PathStyle::Windows},  // case ignored, both separators
        {"/s/a/x", "/s/a-b", PathStyle::Windows},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(paths::path_less(c.a, c.b, c.style)) << c.a << " < " << c.b;
        // A sort needs a strict order, so the reverse question must be false for each pair.
        EXPECT_FALSE(paths::path_less(c.b, c.a, c.style)) << c.b << " < " << c.a;
    }
    // Names that differ only in case are equivalent in Windows style: neither is less, and no
    // tie-break by case follows.
    EXPECT_FALSE(paths::path_less("/s/A", "/s/a", PathStyle::Windows));
    EXPECT_FALSE(paths::path_less("/s/a", "/s/A", PathStyle::Windows));
}

// Normalized texts decide what is equal, but the surviving entry keeps its own spelling, so the
// first one still has its trailing slash. In Posix style case matters and "/h/appdata/roaming"
// stays; in Windows style case and the kind of slash do not.
TEST(PathOrder, DuplicatesAreNormalizedTextsKeepingTheFirst) {
    std::vector<std::string> posix = {"/h/AppData/Roaming/", "/h/AppData/Roaming", "/h//AppData/./Roaming",
                                      "/h/appdata/roaming"};
    paths::remove_duplicate_paths(posix, PathStyle::Posix);
    EXPECT_EQ(posix, (std::vector<std::string>{"/h/AppData/Roaming/", "/h/appdata/roaming"}));

    std::vector<std::string> windows = {"C:\\Users\\U\\AppData\\Roaming", "c:/users/u/appdata/roaming/",
                                        "C:\\Users\\U\\AppData\\Local"};
    paths::remove_duplicate_paths(windows, PathStyle::Windows);
    EXPECT_EQ(windows,
              (std::vector<std::string>{"C:\\Users\\U\\AppData\\Roaming", "C:\\Users\\U\\AppData\\Local"}));
}

// ".." is kept, because "rel" may be a link and dropping "rel/.." could then name another file. A
// path made only of "." stays ".", while an empty text stays empty.
TEST(PathOrder, NormalizedText) {
    const std::pair<const char*, const char*> cases[] = {
        {"a//./b/", "a/b"}, {"/", "/"}, {"//x", "/x"}, {"", ""}, {"./", "."}, {"rel/../x", "rel/../x"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(paths::normalize_path_text(in), out) << in;
}

TEST(FileListing, FindsHiddenNamesAtAnyDepthWithoutEnteringLinkedFolders) {
    TempDir dir;
    dir.write("s/b.jsonl");
    dir.write("s/B.jsonl");
    dir.write("s/a/x.jsonl");
    dir.write("s/a-b.jsonl");
    dir.write("s/.old/x.jsonl");
    dir.write("s/.hidden.jsonl");
    dir.write("s/notes.txt");
    dir.write("s/upper.JSONL");
    dir.mkdir("s/dir.jsonl");  // listed by its name alone
    dir.write("outside/y.jsonl");
    // The link sits inside the listed folder, so y.jsonl would show up in the results if the walk
    // followed it.
    std::filesystem::create_directory_symlink(dir.path("outside"), dir.path("s/linked"));
    const std::string s = dir.path("s");
    // The expected order is path_less order in Posix style: '.' (0x2E) before 'B' (0x42) before
    // 'a' (0x61), and the folder "a" before "a-b.jsonl". upper.JSONL is absent because the suffix
    // is matched with its case.
    EXPECT_EQ(
        paths::list_jsonl_below(s, PathStyle::Posix),
        (std::vector<std::string>{s + "/.hidden.jsonl", s + "/.old/x.jsonl", s + "/B.jsonl", s + "/a/x.jsonl",
                                  s + "/a-b.jsonl", s + "/b.jsonl", s + "/dir.jsonl"}));
    // Windows style ignores case in the suffix too, so upper.JSONL is now found.
    auto windows = paths::list_jsonl_below(s, PathStyle::Windows);
    EXPECT_NE(std::find(windows.begin(), windows.end(), s + "/upper.JSONL"), windows.end());
    // A missing folder, or a file given in place of a folder, yields an empty list and not an
    // error.
    EXPECT_TRUE(paths::list_jsonl_below(dir.path("nowhere")).empty());
    EXPECT_TRUE(paths::list_jsonl_below(dir.path("s/notes.txt")).empty());
    // The listed folder itself may be a link.
    std::filesystem::create_directory_symlink(s, dir.path("link_to_s"));
    // The count is that of the seven Posix results above: a link is followed when it is the
    // starting folder, but not below it.
    EXPECT_EQ(paths::list_jsonl_below(dir.path("link_to_s"), PathStyle::Posix).size(), 7u);
}

TEST(FileListing, UnreadableFoldersArePassedOver) {
    // The superuser can read a folder whatever its mode, so b.jsonl would be listed and the
    // expectation would fail.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    TempDir dir;
    dir.write("s/a.jsonl");
    dir.write("s/locked/b.jsonl");
    std::filesystem::permissions(dir.path("s/locked"), std::filesystem::perms::none);
    auto files = paths::list_jsonl_below(dir.path("s"));
    // Access is restored before the result is checked, since without it an ordinary user could not
    // delete b.jsonl along with the rest of the tree.
    std::filesystem::permissions(dir.path("s/locked"), std::filesystem::perms::owner_all);
    EXPECT_EQ(files, (std::vector<std::string>{dir.path("s/a.jsonl")}));
}

TEST(FileListing, StateDatabasesByExactName) {
    TempDir dir;
    dir.write("ws/2/state.vscdb");
    dir.write("ws/1/state.vscdb");
    dir.write("ws/1/state.vscdb.backup");
    dir.write("ws/3/STATE.VSCDB");
    // The whole name has to match, so the ".backup" file is left out in both styles. STATE.VSCDB
    // counts only in Windows style, which makes three. The result is sorted, although folder 2 was
    // written first.
    EXPECT_EQ(paths::list_named_below(dir.path("ws"), "state.vscdb", PathStyle::Posix),
              (std::vector<std::string>{dir.path("ws/1/state.vscdb"), dir.path("ws/2/state.vscdb")}));
    EXPECT_EQ(paths::list_named_below(dir.path("ws"), "state.vscdb", PathStyle::Windows).size(), 3u);
}

}  // namespace
