// Putting paths together, the home "~", environment values and whole-file
// reads: the small path helpers every layer above shares.

#include "paths/path_join.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "../support/scoped_env.hpp"
#include "../support/temp_dir.hpp"
#include "paths/file_listing.hpp"
#include "paths/home_tilde.hpp"
#include "paths/locations.hpp"
#include "paths/path_parts.hpp"
#include "paths/regular_file.hpp"

namespace paths = wendlow::paths;

namespace {

using paths::PathStyle;
using wendlow::testing::ScopedEnv;
using wendlow::testing::TempDir;

// Splitting and joining again normalizes a path: "//a/./b/" loses its doubled slash, its "." and
// its trailing slash and comes back as "/a/b", while a leading slash survives as the root. "./"
// leaves no components at all, so it joins to an empty text, where normalize_path_text gives ".".
TEST(PathJoin, ComponentsJoinBackToTheNormalForm) {
    struct Case {
        const char* path;
        const char* joined;
    };
    const Case cases[] = {
        {"/", "/"}, {"//a/./b/", "/a/b"}, {"a//b", "a/b"}, {"./", ""}, {"", ""}, {"/.", "/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(paths::join_components(paths::path_components(c.path, PathStyle::Posix), '/'), c.joined)
            << c.path;
}

// join_path normalizes the base before adding the parts, while append_path keeps the base's text
// and adds a slash only where one is missing. An empty base gets no slash, since "/.config/x"
// would turn a relative path into an absolute one.
TEST(PathJoin, NormalizingJoinAndAsWrittenAppendDifferOnlyInTheBase) {
    struct Case {
        const char* base;
        const char* joined;    // join_path(base, {".config", "x"})
        const char* appended;  // append_path(base, {".config", "x"})
    };
    const Case cases[] = {
        {"/home/u", "/home/u/.config/x", "/home/u/.config/x"},
        {"/home/u/", "/home/u/.config/x", "/home/u/.config/x"},
        {"/home//u/./", "/home/u/.config/x", "/home//u/./.config/x"},
        {".", ".config/x", "./.config/x"},
        {"", ".config/x", ".config/x"},
        {"/", "/.config/x", "/.config/x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paths::join_path(c.base, {".config", "x"}), c.joined) << c.base;
        EXPECT_EQ(paths::append_path(c.base, {".config", "x"}), c.appended) << c.base;
        // Appending part by part must give the same text as appending the list: "/" becomes
        // "/.config", then "/.config/x".
        EXPECT_EQ(paths::append_path(paths::append_path(c.base, ".config"), "x"), c.appended) << c.base;
    }
}

TEST(PathJoin, ListingAsWrittenKeepsTheFolderTextAndTheOrder) {
    TempDir dir;
    dir.write("logs/b.jsonl");
    dir.write("logs/a/z.jsonl");
    dir.write("logs/a/notes.txt");
    const std::string root = dir.path("logs");
    // The doubled slash shows which text the results are built on: the as-written listing keeps it
    // in front of each name, the other one normalizes it away.
    EXPECT_EQ(paths::list_jsonl_below_as_written(root + "//"),
              (std::vector<std::string>{root + "//a/z.jsonl", root + "//b.jsonl"}));
    EXPECT_EQ(paths::list_jsonl_below(root + "//"),
              (std::vector<std::string>{root + "/a/z.jsonl", root + "/b.jsonl"}));
    EXPECT_TRUE(paths::list_jsonl_below_as_written(dir.path("missing")).empty());
}

TEST(HomeTilde, ExpandsTheHomeAndOtherAccountsOnlyWhenAsked) {
    // With a slash at the end of HOME, "~" returns the value unchanged, but "~/x" must not end up
    // with two slashes.
    const ScopedEnv home("HOME", "/home/someone/");
    struct Case {
        const char* path;
        const char* expanded;  // TildeUser::Expand
        const char* kept;      // TildeUser::Keep
    };
    const Case cases[] = {
        {"~", "/home/someone/", "/home/someone/"},
        {"~/x", "/home/someone/x", "/home/someone/x"},
        {"~no_such_user_here/x", "~no_such_user_here/x", "~no_such_user_here/x"},
        {"~root/x", nullptr, "~root/x"},
        {"a/~/x", "a/~/x", "a/~/x"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // The null marks the case whose expansion depends on the machine's own accounts, so only
        // Keep is checked there. Comparing a string with a null pointer would be undefined.
        if (c.expanded != nullptr) {
            EXPECT_EQ(paths::expand_user(c.path), c.expanded) << c.path;
        }
        EXPECT_EQ(paths::expand_user(c.path, paths::TildeUser::Keep), c.kept) << c.path;
    }
}

// An empty value and a missing name both give nullopt, so a caller cannot tell them apart.
TEST(Environment, EmptyValuesCountAsUnset) {
    const paths::Environment env{{"SET", "/x/"}, {"EMPTY", ""}};
    EXPECT_EQ(paths::env_value(env, "SET"), "/x/");
    EXPECT_EQ(paths::env_value(env, "EMPTY"), std::nullopt);
    EXPECT_EQ(paths::env_value(env, "MISSING"), std::nullopt);
}

TEST(ReadWholeFile, GivesEveryByteOrTheSystemError) {
    TempDir dir;
    // The content is 200005 bytes and starts with NULs: a reader that treats it as a C string
    // would return nothing, and one that stops after a short read would lose the tail.
    const std::string big(200000, '\0');
    std::string content = big + "tail\n";
    const std::string file = dir.write("f.bin", content);
    int error = 0;
    EXPECT_EQ(paths::read_whole_file(file, error), content);
    // An empty file is a success with an empty text, so callers must test the optional and not the
    // text's length.
    EXPECT_EQ(paths::read_whole_file(dir.write("empty"), error), "");
    EXPECT_EQ(paths::read_whole_file(dir.path("missing"), error), std::nullopt);
    EXPECT_EQ(error, ENOENT);
    // POSIX lets a folder be opened read-only, so a check of the open alone would not report this
    // case.
    EXPECT_EQ(paths::read_whole_file(dir.path(), error), std::nullopt);
    EXPECT_EQ(error, EISDIR);
}

}  // namespace
