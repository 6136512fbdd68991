// Ordering and identity of discovered paths, and the listing below a folder.

#include "paths/path_order.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "../support/temp_dir.hpp"
#include "paths/file_listing.hpp"

namespace paths = wendlow::paths;

namespace {

using wendlow::paths::PathStyle;
using wendlow::testing::TempDir;

// A row passes only when path_less holds from left to right and fails from right to left, so two
// paths that merely tie would not pass.
TEST(PathOrder, SortsComponentByComponentByCodePoint) {
    struct Case {
        const char* a;
        const char* b;
        PathStyle style;
    };
    // Comparing whole strings byte by byte would get some rows wrong. In "/s/a/x.jsonl" against
    // "/s/a-b.jsonl" the bytes put '-' (0x2D) before '/' (0x2F), yet the component "a" is a prefix
    // of "a-b" and so sorts first.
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
        EXPECT_FALSE(paths::path_less(c.b, c.a, c.style)) << c.b << " < " << c.a;
    }
    // Under Windows rules paths that differ in case alone are equivalent: neither is less than the
    // other, so a stable sort leaves them in the order given.
    EXPECT_FALSE(paths::path_less("/s/A", "/s/a", PathStyle::Windows));
    EXPECT_FALSE(paths::path_less("/s/a", "/s/A", PathStyle::Windows));
}

TEST(PathOrder, DuplicatesAreNormalizedTextsKeepingTheFirst) {
    // The second and third entries normalize to the text of the first, "/h/AppData/Roaming", and
    // go. The survivor keeps its own spelling, trailing slash included; the lower-case path is a
    // different one under POSIX rules.
    std::vector<std::string> posix = {"/h/AppData/Roaming/", "/h/AppData/Roaming", "/h//AppData/./Roaming",
                                      "/h/appdata/roaming"};
    paths::remove_duplicate_paths(posix, PathStyle::Posix);
    EXPECT_EQ(posix, (std::vector<std::string>{"/h/AppData/Roaming/", "/h/appdata/roaming"}));

    // Case and separator kind both fold here, so the second entry equals the first although hardly
    // a separator or capital matches.
    std::vector<std::string> windows = {"C:\\Users\\U\\AppData\\Roaming", "c:/users/u/appdata/roaming/",
                                        "C:\\Users\\U\\AppData\\Local"};
    paths::remove_duplicate_paths(windows, PathStyle::Windows);
    EXPECT_EQ(windows,
              (std::vector<std::string>{"C:\\Users\\U\\AppData\\Roaming", "C:\\Users\\U\\AppData\\Local"}));
}

TEST(PathOrder, NormalizedText) {
    // Empty and "." components and a trailing separator drop out: "a//./b/" leaves "a" and "b". A
    // path of nothing but "." stays "." instead of becoming empty, and ".." is kept, since
    // resolving it by text alone could name another folder when "rel" is a link.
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
    // The suffix match follows the style: this name is missing from the POSIX listing below and
    // present in the Windows one.
    dir.write("s/upper.JSONL");
    dir.mkdir("s/dir.jsonl");  // listed by its name alone
    // The file lies outside "s" and can be reached from there only through the link "s/linked", so
    // its absence from the expected list shows that the link was not entered.
    dir.write("outside/y.jsonl");
    std::filesystem::create_directory_symlink(dir.path("outside"), dir.path("s/linked"));
    const std::string s = dir.path("s");
    // The order is that of path_less: '.' (0x2E) before 'B' (0x42) before 'a' (0x61), and the
    // folder "a" before "a-b.jsonl".
    EXPECT_EQ(
        paths::list_jsonl_below(s, PathStyle::Posix),
        (std::vector<std::string>{s + "/.hidden.jsonl", s + "/.old/x.jsonl", s + "/B.jsonl", s + "/a/x.jsonl",
                                  s + "/a-b.jsonl", s + "/b.jsonl", s + "/dir.jsonl"}));
    // Only membership is checked, because "b.jsonl" and "B.jsonl" tie in the Windows order and
    // their names do not settle which comes first.
    auto windows = paths::list_jsonl_below(s, PathStyle::Windows);
    EXPECT_NE(std::find(windows.begin(), windows.end(), s + "/upper.JSONL"), windows.end());
    // A root that does not exist and a root that is a file both give an empty list, not an
    // exception.
    EXPECT_TRUE(paths::list_jsonl_below(dir.path("nowhere")).empty());
    EXPECT_TRUE(paths::list_jsonl_below(dir.path("s/notes.txt")).empty());
    // The listed folder itself may be a link.
    std::filesystem::create_directory_symlink(s, dir.path("link_to_s"));
    // Seven is the length of the POSIX list above. The new link stands beside "s", not in it, so
    // it adds nothing to the count.
    EXPECT_EQ(paths::list_jsonl_below(dir.path("link_to_s"), PathStyle::Posix).size(), 7u);
}

TEST(FileListing, UnreadableFoldersArePassedOver) {
    // The superuser can read a folder whatever its mode, so "locked/b.jsonl" would be listed and
    // the comparison would fail.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    TempDir dir;
    dir.write("s/a.jsonl");
    dir.write("s/locked/b.jsonl");
    std::filesystem::permissions(dir.path("s/locked"), std::filesystem::perms::none);
    // The result is stored first and checked last, so that the permissions are back before
    // anything can fail and the folder can be emptied again.
    auto files = paths::list_jsonl_below(dir.path("s"));
    std::filesystem::permissions(dir.path("s/locked"), std::filesystem::perms::owner_all);
    EXPECT_EQ(files, (std::vector<std::string>{dir.path("s/a.jsonl")}));
}

TEST(FileListing, StateDatabasesByExactName) {
    TempDir dir;
    // Folder 2 is written before folder 1, so the expected order does not simply repeat the order
    // of creation.
    dir.write("ws/2/state.vscdb");
    dir.write("ws/1/state.vscdb");
    dir.write("ws/1/state.vscdb.backup");
    dir.write("ws/3/STATE.VSCDB");
    EXPECT_EQ(paths::list_named_below(dir.path("ws"), "state.vscdb", PathStyle::Posix),
              (std::vector<std::string>{dir.path("ws/1/state.vscdb"), dir.path("ws/2/state.vscdb")}));
    // The third match is "STATE.VSCDB", as case is ignored. The ".backup" file stays out in both
    // styles because the whole name must match, not its beginning.
    EXPECT_EQ(paths::list_named_below(dir.path("ws"), "state.vscdb", PathStyle::Windows).size(), 3u);
}

}  // namespace

namespace {

// Random paths over a few names that sort close together: prefixes of one
// another, cases, a byte above ASCII, both separators, "." and doubled
// separators, and now and then a NUL byte.
std::vector<std::string> random_paths(std::mt19937& rng, std::size_t count) {
    static const char* const parts[] = {"a", "A", "ab", "a-b", "a.b", "b", "\xc3\xa9", ".", "", "z", "a b"};
    static const char* const separators[] = {"/", "/", "/", "\\", "//"};
    std::uniform_int_distribution<std::size_t> depth(0, 5);
    std::uniform_int_distribution<std::size_t> part(0, std::size(parts) - 1);
    std::uniform_int_distribution<std::size_t> separator(0, std::size(separators) - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
        // The second roll happens only when the first fails, which gives about 70% rooted paths,
        // 15% with a drive and 15% relative ones.
        std::string path = percent(rng) < 70 ? "/" : (percent(rng) < 50 ? "C:\\" : "");
        for (std::size_t d = depth(rng); d > 0; --d)
            path.append(parts[part(rng)]).append(separators[separator(rng)]);
        path.append(parts[part(rng)]);
        // On an empty path the position is 0 / 2 = 0, so the insertion is still valid and gives a
        // path of a single NUL.
        if (percent(rng) == 0) path.insert(path.size() / 2, 1, '\0');
        out.push_back(std::move(path));
    }
    return out;
}

}  // namespace

TEST(PathOrder, SortByOneKeyTextEqualsTheSortByComponentLists) {
    // The fixed seed repeats the same sequence on each run, so the round number in a failure
    // message is enough to find the case again.
    std::mt19937 rng(34);
    for (int round = 0; round < 200; ++round) {
        for (const PathStyle style : {PathStyle::Posix, PathStyle::Windows}) {
            // The vector has the name of the namespace alias, but a name before "::" is looked up
            // without regard to variables, so paths::sort_paths still reaches the namespace. Sizes
            // run from 1 to 60, and the erasing below may leave the list empty.
            std::vector<std::string> paths = random_paths(rng, 1 + round % 60);
            if (round % 3 == 0) std::erase(paths, std::string());  // also runs without a NUL at all
            if (round % 2 == 0)
                std::erase_if(paths, [](const std::string& p) { return p.find('\0') != std::string::npos; });
            std::vector<std::string> plain = paths;
            paths::sort_paths_by_component_lists(plain, style);
            std::vector<std::string> by_comparator = paths;
            // The sort has to be stable: "/a/b" and "/a//b" compare as equal but are different
            // strings, so the equality checks below also demand that sort_paths keeps ties in
            // input order.
            std::stable_sort(by_comparator.begin(), by_comparator.end(),
                             [style](const std::string& a, const std::string& b) {
                                 return paths::path_less(a, b, style);
                             });
            paths::sort_paths(paths, style);
            ASSERT_EQ(paths, plain) << "round " << round;
            ASSERT_EQ(paths, by_comparator) << "round " << round;
        }
    }
}

namespace {

// Random POSIX paths whose components are exactly their separated parts (the
// shape a listing gives), sometimes with one of another shape among them.
std::vector<std::string> random_plain_paths(std::mt19937& rng, std::size_t count) {
    // No part is empty or ".", so splitting at "/" gives back exactly these components. Several
    // hold bytes below '/', such as ' ' and '-', where byte order and component order part ways.
    static const char* const parts[] = {"a", "A",   "ab", "a-b", "a.b", "b", "\xc3\xa9",
                                        "z", "a b", "..", ".a",  "-",   "~"};
    static const char* const odd[] = {"/s//a", "/s/./a", "/s/a/", "./a", "/", ".", "a/.", "s\\a"};
    std::uniform_int_distribution<std::size_t> depth(0, 6);
    std::uniform_int_distribution<std::size_t> part(0, std::size(parts) - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
        std::string path = percent(rng) < 80 ? "/s/" : "";
        for (std::size_t d = depth(rng); d > 0; --d) path.append(parts[part(rng)]).append("/");
        path.append(parts[part(rng)]);
        out.push_back(std::move(path));
    }
    // At most one path per list is replaced, in about 15% of the lists. The check for an empty
    // list comes first, since the remainder by a size of zero would be undefined.
    if (!out.empty() && percent(rng) < 15) out[rng() % out.size()] = odd[rng() % std::size(odd)];
    return out;
}

}  // namespace

TEST(PathOrder, PlainPathsSortedByTheirBytesEqualTheSortByComponentLists) {
    std::mt19937 rng(3400);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> paths = random_plain_paths(rng, 1 + round % 80);
        std::vector<std::string> plain = paths;
        paths::sort_paths_by_component_lists(plain, PathStyle::Posix);
        // Given in random order, already sorted, and backwards.
        std::vector<std::string> sorted = plain;
        std::vector<std::string> backwards(plain.rbegin(), plain.rend());
        paths::sort_paths(paths, PathStyle::Posix);
        paths::sort_paths(sorted, PathStyle::Posix);
        paths::sort_paths(backwards, PathStyle::Posix);
        ASSERT_EQ(paths, plain) << "round " << round;
        ASSERT_EQ(sorted, plain) << "round " << round;
        // Reversed input needs a reference of its own. If "/s/a" and "/s//a" are both in the list
        // they tie, and a stable sort keeps them in reversed order, which differs from plain.
        std::vector<std::string> stable_backwards(plain.rbegin(), plain.rend());
        paths::sort_paths_by_component_lists(stable_backwards, PathStyle::Posix);
        ASSERT_EQ(backwards, stable_backwards) << "round " << round;
    }
}
