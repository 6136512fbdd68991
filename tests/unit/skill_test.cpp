// Extracting the shipped skill folder: once per version, whole or not at all.

#include "cli/skill.hpp"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../support/temp_dir.hpp"
#include "cli/parser.hpp"
#include "cli/skill_bundle.hpp"

namespace {

namespace fs = std::filesystem;
using wendlow::cli::ensure_skill_extracted;
using wendlow::testing::TempDir;

// A file that can't be opened reads as an empty string, the same as an empty file, so a check that
// a file exists needs is_regular_file or exists as well.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces any earlier content. The temporary stream closes at the end of the statement, so the
// text is on file before the next call reads it.
void spit(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The root must exist, because directory_iterator throws otherwise. rfind with position 0 can
// match only at the start of the name, which makes it a prefix test.
bool has_staging_folder(const fs::path& root) {
    for (const auto& entry : fs::directory_iterator(root)) {
        if (entry.path().filename().string().rfind(".skill-tmp-", 0) == 0) return true;
    }
    return false;
}

TEST(SkillExtraction, FirstRunCopiesEveryShippedFileAndWritesTheMarkerLast) {
    TempDir tmp("skill");
    const fs::path folder = ensure_skill_extracted(tmp.root().string());
    const fs::path root = tmp.root() / "skills";
    EXPECT_EQ(folder, root / "wendlow");
    // Without this, an empty bundle would let the loop below pass without comparing anything.
    ASSERT_FALSE(wendlow::cli::bundled_skill_files().empty());
    for (const auto& file : wendlow::cli::bundled_skill_files()) {
        EXPECT_EQ(slurp(folder / file.relative_path), file.bytes) << file.relative_path;
    }
    EXPECT_TRUE(fs::is_regular_file(folder / "SKILL.md"));
    // The comparison is exact, so a first run must write the version without a trailing line
    // break.
    EXPECT_EQ(slurp(root / ".wendlow-skill-version"), wendlow::cli::VERSION);
    EXPECT_FALSE(has_staging_folder(root));
}

// What a second call does to an existing folder, by the state of the marker.
TEST(SkillExtraction, MarkerDecidesWhetherTheFolderIsReplaced) {
    struct Case {
        const char* name;
        std::optional<std::string> marker;  // nullopt: no marker file
        bool replaced;
    };
    const std::string version = wendlow::cli::VERSION;
    const std::vector<Case> cases = {
        {"same version", version, false},
        {"same version with a line break", version + "\n", false},
        {"same version padded with spaces", "  " + version + " \t", false},
        {"other version", "1.0.0", true},
        {"empty marker", "", true},
        {"no marker", std::nullopt, true},
    };
    for (const auto& c : cases) {
        TempDir tmp("skill");
        const fs::path folder = ensure_skill_extracted(tmp.root().string());
        const fs::path marker = tmp.root() / "skills" / ".wendlow-skill-version";
        // A user's change inside the folder shows whether it was replaced.
        spit(folder / "SKILL.md", "edited by the user");
        // SKILL.md alone can't tell a replaced folder from one overwritten in place; an extra file
        // survives the latter but not the former.
        spit(folder / "NOTES.md", "added by the user");
        if (c.marker) {
            spit(marker, *c.marker);
        } else {
            fs::remove(marker);
        }
        ensure_skill_extracted(tmp.root().string());
        EXPECT_EQ(slurp(folder / "SKILL.md") == "edited by the user", !c.replaced) << c.name;
        EXPECT_EQ(fs::exists(folder / "NOTES.md"), !c.replaced) << c.name;
        // A kept folder keeps its marker byte for byte, padding included. The marker is
        // dereferenced only when the folder is kept, and the case without a marker expects a
        // replacement.
        EXPECT_EQ(slurp(marker), c.replaced ? version : *c.marker) << c.name;
        EXPECT_FALSE(has_staging_folder(tmp.root() / "skills")) << c.name;
    }
}

// A marker with the current version doesn't count as extracted when the folder itself is gone.
TEST(SkillExtraction, MarkerWithoutFolderExtractsAgain) {
    TempDir tmp("skill");
    fs::create_directories(tmp.root() / "skills");
    spit(tmp.root() / "skills" / ".wendlow-skill-version", wendlow::cli::VERSION);
    const fs::path folder = ensure_skill_extracted(tmp.root().string());
    EXPECT_TRUE(fs::is_regular_file(folder / "SKILL.md"));
}

TEST(SkillExtraction, FailedCopyLeavesNoStagingFolderAndNoMarker) {
    // A skills root so deep that the staging folder fits within the system's
    // path limit but no file inside the copied folder does: the copy fails
    // after the staging folder exists, also for a privileged user.
    TempDir tmp("skill");
    // PATH_MAX includes the terminating null, hence the 1. The suffix has 26 characters, so with a
    // PATH_MAX of 4096 the root gets 4069 and the copied folder's path exactly 4095, leaving no
    // room for a file name.
    const std::size_t root_length = PATH_MAX - 1 - std::string("/.skill-tmp-XXXXXX/wendlow").size();
    fs::path data_dir = tmp.root();
    while (data_dir.string().size() + std::string("/skills").size() < root_length) {
        // The last 1 is the slash that /= adds. With 500 characters left, the names are 200, 200
        // and 97 long, which with their slashes take 201, 201 and 98. The cap of 200 stays below
        // the usual limit of 255 bytes for one name.
        std::size_t room = root_length - data_dir.string().size() - std::string("/skills").size() - 1;
        data_dir /= std::string(std::min<std::size_t>(room == 0 ? 1 : room, 200), 'd');
    }
    const fs::path root = data_dir / "skills";
    // The scenario depends on the exact length: a shorter root could let the copy succeed, a
    // longer one could stop the staging folder from being created.
    ASSERT_EQ(root.string().size(), root_length);
    fs::create_directories(root);

    try {
        ensure_skill_extracted(data_dir.string());
        FAIL() << "extraction into an over-long path succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Could not extract the agent skill to "), std::string::npos)
            << e.what();
    }
    // The root was created before the call, so listing it here works even though the extraction
    // failed.
    EXPECT_FALSE(has_staging_folder(root));
    EXPECT_FALSE(fs::exists(root / ".wendlow-skill-version"));
    EXPECT_FALSE(fs::exists(root / "wendlow"));
}

}  // namespace
