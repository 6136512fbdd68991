// The listing walks folders on descriptors, each folder's names in byte
// order, where the plain walk takes std::filesystem's directory iterator by
// whole paths and sorts after. Over random trees of files, folders, links to
// folders and files, dangling links, a folder with a transcript's name and
// unreadable folders, both must list exactly the same paths in the same order.
// (On Windows itself the listing is the plain walk.)

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "paths/file_listing.hpp"
#include "unicode/unicode.hpp"

namespace fs = std::filesystem;
namespace paths = wendlow::paths;
using wendlow::paths::PathStyle;
using wendlow::testing::TempDir;

namespace {

const char* const NAMES[] = {"a",           "A",           "a-b",     "a.b",      "ab",
                             "b.jsonl",     "a.jsonl",     "A.jsonl", ".h.jsonl", "\xc3\xa9.jsonl",
                             "x.JSONL",     "state.vscdb", "z",       "a b",      ".old",
                             "a.jsonl.bak", "STATE.VSCDB", "zz.jsonl"};

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A folder of random entries, folders among them filled the same way.
void fill(const fs::path& folder, const fs::path& outside, std::mt19937& random, int depth,
          std::vector<fs::path>& folders) {
    fs::create_directories(folder);
    folders.push_back(folder);
    const int count = static_cast<int>(random() % 7);
    for (int i = 0; i < count; ++i) {
        const fs::path entry = folder / NAMES[random() % std::size(NAMES)];
        std::error_code error;
        if (fs::exists(fs::symlink_status(entry, error))) continue;
        switch (random() % 8) {
            case 0:
            case 1:
                if (depth < 4) {
                    fill(entry, outside, random, depth + 1, folders);
                    break;
                }
                [[fallthrough]];
            case 2:
            case 3:
                std::ofstream(entry) << "{}\n";
                break;
            case 4:
                fs::create_directory_symlink(outside, entry);
                break;
            case 5:
                fs::create_directory_symlink(folders[random() % folders.size()], entry);
                break;
            case 6:
                fs::create_symlink(outside / "gone.jsonl", entry);  // dangling
                break;
            default:
                fs::create_symlink(outside / "y.jsonl", entry);
                break;
        }
    }
}

// Under the Windows rules two names that differ only in case sort as equals
// and keep the order the walk found them in, which for the plain walk is the
// file system's own. Only a case-sensitive file system has two such names,
// and there the Windows rules serve tests alone: the listing is compared in
// path order, and equal paths in byte order.
std::vector<std::string> same_up_to_ties(std::vector<std::string> listed) {
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(), [](const std::string& a, const std::string& b) {
        return paths::path_less(a, b, PathStyle::Windows);
    }));
    std::stable_sort(listed.begin(), listed.end());
    return listed;
}

}  // namespace

TEST(FileListing, WalkOnDescriptorsEqualsTheWalkByIterator) {
    const auto jsonl = [](const std::string& name) { return ends_with(name, ".jsonl"); };
    const auto jsonl_folded = [](const std::string& name) {
        return ends_with(wendlow::unicode::unicode_lower(name), ".jsonl");
    };
    const auto state = [](const std::string& name) { return name == "state.vscdb"; };
    const auto state_folded = [](const std::string& name) {
        return wendlow::unicode::unicode_lower(name) == "state.vscdb";
    };
    std::mt19937 random(34);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const TempDir dir("listing-walk");
        const fs::path outside = dir.root() / "outside";
        fs::create_directories(outside);
        std::ofstream(outside / "y.jsonl") << "{}\n";
        std::vector<fs::path> folders;
        fill(dir.root() / "t", outside, random, 0, folders);
        // Now and then a folder that cannot be read (binding only on a
        // user other than the superuser).
        if (round % 4 == 0 && folders.size() > 1)
            fs::permissions(folders[1 + random() % (folders.size() - 1)], fs::perms::none);
        fs::create_directory_symlink(dir.root() / "t", dir.root() / "link");
        const std::string root = dir.path("t");
        const std::vector<std::string> roots = {root,
                                                root + "/",
                                                root + "//",
                                                dir.path() + "/./t",
                                                dir.path("link"),
                                                dir.path("missing"),
                                                dir.path("outside/y.jsonl"),
                                                ""};
        for (const std::string& given : roots) {
            SCOPED_TRACE("root " + given);
            EXPECT_EQ(paths::list_jsonl_below(given, PathStyle::Posix),
                      paths::list_files_below_by_iterator(given, jsonl, PathStyle::Posix));
            EXPECT_EQ(paths::list_jsonl_below_as_written(given, PathStyle::Posix),
                      paths::list_files_below_by_iterator(given, jsonl, PathStyle::Posix, true));
            EXPECT_EQ(same_up_to_ties(paths::list_jsonl_below(given, PathStyle::Windows)),
                      same_up_to_ties(
                          paths::list_files_below_by_iterator(given, jsonl_folded, PathStyle::Windows)));
            EXPECT_EQ(paths::list_named_below(given, "state.vscdb", PathStyle::Posix),
                      paths::list_files_below_by_iterator(given, state, PathStyle::Posix));
            EXPECT_EQ(same_up_to_ties(paths::list_named_below(given, "state.vscdb", PathStyle::Windows)),
                      same_up_to_ties(
                          paths::list_files_below_by_iterator(given, state_folded, PathStyle::Windows)));
            EXPECT_EQ(paths::list_files_below(given, jsonl, PathStyle::Posix),
                      paths::list_files_below_by_iterator(given, jsonl, PathStyle::Posix));
        }
        if (::testing::Test::HasFailure()) return;
    }
}
