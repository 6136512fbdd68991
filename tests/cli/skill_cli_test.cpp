// `wendlow skill`: where the exported skill folder is, in text and JSON.

#include <gtest/gtest.h>

#include <filesystem>

#include "harness.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wendlow::testing;

// Runs `skill` in a new Sandbox per test and compares exit status, stdout, stderr and the files
// left under the data folder. Expected paths are built from the sandbox's own data folder, which
// is where the export lands when XDG_DATA_HOME is not overridden. The text form, the JSON form and
// a run with an unrelated --db plus a malformed profile file must succeed. The last test blocks
// the export and expects the failure on stderr, with nothing on stdout.
TEST(SkillCommand, ExportsOnceAndPrintsTheFolderAndSkillFile) {
    Sandbox box;
    const std::string folder = box.data_home() + "/wendlow/skills/wendlow";
    auto first = box.run({"skill"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, folder + "\nSKILL.md: " + folder + "/SKILL.md\n");
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(read_file(box.data_home() + "/wendlow/skills/.wendlow-skill-version"), "1.2.2");
    EXPECT_NE(read_file(folder + "/SKILL.md").find("name: wendlow"), std::string::npos);

    // The second run finds the export already in place and must give the same answer.
    auto second = box.run({"skill"});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, first.out);
    for (const auto& entry : fs::directory_iterator(box.data_home() + "/wendlow/skills")) {
        // rfind with position 0 can match only at the start, so 0 means a leftover temporary name.
        EXPECT_NE(entry.path().filename().string().rfind(".skill-tmp-", 0), 0u) << entry.path();
    }
}

TEST(SkillCommand, JsonHasNamePathAndSkillFileInOrder) {
    Sandbox box;
    auto r = box.run({"skill", "--json"});
    const std::string folder = box.data_home() + "/wendlow/skills/wendlow";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"name\": \"wendlow\", \"path\": \"" + folder + "\", \"skill_md\": \"" + folder +
                         "/SKILL.md\"}\n");
}

TEST(SkillCommand, IgnoresDbAndABrokenProfileFile) {
    Sandbox box;
    box.write_file("config/wendlow/sources.json", "{not json");
    auto r = box.run({"--db", box.path("elsewhere/index.sqlite"), "skill"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out).front(), box.data_home() + "/wendlow/skills/wendlow");
    // Neither the index nor its folder is created.
    EXPECT_FALSE(fs::exists(box.path("elsewhere")));
}

TEST(SkillCommand, UnwritableDataFolderFailsWithOneLine) {
    Sandbox box;
    // A file where the data folder should be: no one, root included, can create below it.
    box.write_file("blocked", "");
    auto r =
        box.run({"skill"}, {.stdin_text = "", .env = {{"XDG_DATA_HOME", box.path("blocked")}}, .cwd = ""});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    // Only the prefix is compared, because the text after the last colon is the underlying cause.
    EXPECT_EQ(r.err.rfind("wendlow: error: Could not extract the agent skill to " + box.path("blocked") +
                              "/wendlow/skills/wendlow: ",
                          0),
              0u)
        << r.err;
}

}  // namespace
