/*
 * Checks how source profiles are read from and written to a JSON file, and which source names are
 * accepted. The tests work on real files in a temporary folder: loading is tried in a strict form,
 * which throws on the first fault, and a lenient one, which drops what it cannot use. Saving is
 * checked down to the exact bytes, the permission bits, and what is on disk after a failed write
 * or a write through a symbolic link. Saved files are then loaded again, so the two directions
 * must agree.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iterator>
#include <string>

#include "../support/scoped_env.hpp"
#include "../support/temp_dir.hpp"
#include "profiles/source_profile.hpp"
#include "sources/catalogue.hpp"

namespace {

using wendlow::json::Json;
using wendlow::profiles::load_profiles;
using wendlow::profiles::ProfileConfigError;
using wendlow::profiles::ProfileMap;
using wendlow::profiles::SourceProfile;
using wendlow::profiles::Strictness;
using wendlow::testing::TempDir;

// Turns a strict load into text that can be compared. A load that succeeds gives "(loaded)", so a
// fault that goes unnoticed shows up as a readable mismatch. An exception of another type is not
// caught and fails the test.
std::string strict_error(const std::string& path) {
    try {
        load_profiles(path, Strictness::Strict);
    } catch (const ProfileConfigError& error) {
        return error.what();
    }
    return "(loaded)";
}

TEST(ProfileFile, StrictLoaderNamesTheFirstFault) {
    TempDir dir;
    struct Case {
        const char* content;
        const char* reason;  // after "{path}: "
    };
    // Entry numbers in the messages count from 1, and the earliest bad entry wins: in the sixth
    // case entry 3 has an empty name, yet entry 2, an array, is the one named. In the last case
    // the stray byte follows a complete JSON object, and the encoding is still what gets reported.
    const Case cases[] = {
        {"[]", "expected a JSON object with a sources array"},
        {"\"sources\"", "expected a JSON object with a sources array"},
        {"{\"sources\": null}", "expected sources to be an array"},
        {"{\"sources\": {}}", "expected sources to be an array"},
        {"{\"sources\": [1]}", "source entry 1 must be an object"},
        {"{\"sources\": [{\"name\": \"ok\"}, [], {\"name\": \"\"}]}", "source entry 2 must be an object"},
        {"{\"sources\": [{\"name\": \"caf\xc3\xa9\", \"paths\": [\"x\"]}]}",
         "source entry 1 has an invalid or missing name"},
        {"{\"sources\": [{\"name\": \"ok\"}, {\"paths\": [\"x\"]}]}",
         "source entry 2 has an invalid or missing name"},
        {"{\"sources\": [{\"name\": 7}]}", "source entry 1 has an invalid or missing name"},
        {"{\"sources\": [{\"name\": \"a b\"}]}", "source entry 1 has an invalid or missing name"},
        {"{\"sources\": []}\xff", "not valid UTF-8 text"},
    };
    for (const Case& c : cases) {
        std::string path = dir.write("sources.json", c.content);
        EXPECT_EQ(strict_error(path), path + ": " + c.reason) << c.content;
    }
}

TEST(ProfileFile, LenientLoaderKeepsWhatItCanUse) {
    TempDir dir;
    // Of the three entries, 1 is not an object and "9x" starts with a digit, which leaves "good"
    // as the one profile.
    std::string path = dir.write("sources.json", R"({"sources": [1, {"name": "9x"}, {"name": "good"}]})");
    ProfileMap profiles = load_profiles(path);
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles.begin()->first, "good");
    EXPECT_TRUE(load_profiles(dir.write("bad.json", "{nope")).empty());
}

TEST(ProfileFile, InvalidJsonGivesLineAndColumn) {
    TempDir dir;
    std::string path = dir.write("sources.json", "{\n  \"sources\": [\n    oops\n  ]\n}\n");
    std::string message = strict_error(path);
    // rfind with position 0 can match at the very start alone, so this is a prefix test. "oops"
    // stands on the third line behind four spaces, hence column 5. The parser's own wording after
    // the prefix is left open, and the next check asks just that there be some.
    EXPECT_EQ(message.rfind(path + ": invalid JSON at line 3, column 5: ", 0), 0u) << message;
    EXPECT_GT(message.size(), (path + ": invalid JSON at line 3, column 5: ").size());
    EXPECT_TRUE(load_profiles(path).empty());
}

TEST(ProfileFile, UnreadablePathsGiveTheSystemReason) {
    TempDir dir;
    std::filesystem::create_directories(dir.path("sources.json"));
    EXPECT_EQ(strict_error(dir.path("sources.json")), dir.path("sources.json") + ": Is a directory");
    // The message names the path as the user would see it typed back.
    std::string messy = dir.path("") + "//./sources.json";
    EXPECT_EQ(strict_error(messy), dir.path("sources.json") + ": Is a directory");
    // Root can read a file whatever its mode bits say, so the locked file would load and the check
    // would fail there.
    if (::geteuid() != 0) {
        std::string path = dir.write("locked.json", "{}");
        ::chmod(path.c_str(), 0);
        EXPECT_EQ(strict_error(path), path + ": Permission denied");
    }
}

TEST(ProfileFile, ShapesThatLoad) {
    TempDir dir;
    // A missing file counts as having no profiles, not as a fault, even under strict loading. The
    // same holds for an object without a sources member.
    EXPECT_TRUE(load_profiles(dir.path("missing.json"), Strictness::Strict).empty());
    EXPECT_TRUE(load_profiles(dir.write("a.json", "{}"), Strictness::Strict).empty());

    // Unknown members are ignored, blanks take defaults, scalars become text,
    // reserved names pass the loader, and a later entry replaces an earlier one.
    std::string path = dir.write("b.json", R"({"other": 1, "sources": [
        {"name": "codex", "paths": "~/single"},
        {"name": "notes", "paths": ["a"], "format": 0, "session_key": 5, "role_key": false,
         "text_key": null, "title_key": true, "cwd_key": 1.5, "extra": "x"},
        {"name": "notes", "paths": ["b", 3, null], "message_key": ""}
    ]})");
    ProfileMap profiles = load_profiles(path, Strictness::Strict);
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles.at("codex").paths, std::vector<std::string>{"~/single"});
    // The second "notes" entry takes the place of the first as a whole; nothing is merged. That is
    // why session_key is back at its default instead of the "5" given earlier. In its paths the
    // number 3 becomes "3" and null is dropped.
    const SourceProfile& notes = profiles.at("notes");
    EXPECT_EQ(notes.paths, (std::vector<std::string>{"b", "3"}));
    EXPECT_EQ(notes.message_key, "uuid");
    EXPECT_EQ(notes.session_key, "sessionId");

    // Converted directly, because the replaced "notes" entry above hides its values. 0, false,
    // null and {} count as blank and take the default, while 5, true and 1.5 become "5", "True"
    // and "1.5".
    SourceProfile odd = SourceProfile::from_dict(wendlow::json::parse_json(
        R"({"name": "x", "format": 0, "session_key": 5, "role_key": false, "text_key": null,
            "title_key": true, "cwd_key": 1.5, "timestamp_key": {}})"));
    EXPECT_EQ(odd.format, "jsonl");
    EXPECT_EQ(odd.session_key, "5");
    EXPECT_EQ(odd.role_key, "message.role");
    EXPECT_EQ(odd.text_key, "message.content");
    EXPECT_EQ(odd.title_key, "True");
    EXPECT_EQ(odd.cwd_key, "1.5");
    EXPECT_EQ(odd.timestamp_key, "timestamp");
    EXPECT_TRUE(odd.paths.empty());
}

TEST(ProfileFile, SavedLayoutIsExactAndAsciiOnly) {
    TempDir dir;
    SourceProfile notes;
    notes.name = "notes";
    notes.paths = {"~/n\xc3\xbc", "b \"q\"\\\n", "\xf0\x9f\x98\x80"};
    notes.resume_template = "notes {session_id}";
    SourceProfile alpha;
    alpha.name = "Alpha";
    // "notes" is given first but "Alpha" is expected first in the file, since an upper-case "A"
    // sorts before a lower-case "n".
    ProfileMap profiles{{"notes", notes}, {"Alpha", alpha}};

    std::string path = dir.path("cfg/sources.json");
    wendlow::profiles::save_profiles(profiles, path);
    const std::string expected = R"({
  "sources": [
    {
      "cwd_key": "cwd",
      "format": "jsonl",
      "message_key": "uuid",
      "name": "Alpha",
      "paths": [],
      "resume_template": "",
      "role_key": "message.role",
      "session_key": "sessionId",
      "text_key": "message.content",
      "timestamp_key": "timestamp",
      "title_key": "title"
    },
    {
      "cwd_key": "cwd",
      "format": "jsonl",
      "message_key": "uuid",
      "name": "notes",
      "paths": [
        "~/n\u00fc",
        "b \"q\"\\\n",
        "\ud83d\ude00"
      ],
      "resume_template": "notes {session_id}",
      "role_key": "message.role",
      "session_key": "sessionId",
      "text_key": "message.content",
      "timestamp_key": "timestamp",
      "title_key": "title"
    }
  ]
}
)";
    EXPECT_EQ(dir.read("cfg/sources.json"), expected);
    // The escapes must decode to the same bytes they came from, or the profiles would change with
    // a save and a load.
    EXPECT_EQ(load_profiles(path, Strictness::Strict), profiles);

    wendlow::profiles::save_profiles({}, path);
    EXPECT_EQ(dir.read("cfg/sources.json"), "{\n  \"sources\": []\n}\n");
}

TEST(ProfileFile, SavingMakesFolderAndFilePrivate) {
    TempDir dir;
    ::umask(022);
    std::string path = dir.path("a/b/sources.json");
    wendlow::profiles::save_profiles({}, path);
    // Just the folder that holds the file is made private. The outer one gets the ordinary mode
    // under the mask set above: 0777 without 022 is 0755.
    EXPECT_EQ(dir.mode("a/b"), 0700u);
    EXPECT_EQ(dir.mode("a"), 0755u);
    EXPECT_EQ(dir.mode("a/b/sources.json"), 0600u);

    // An existing folder outside the program's own keeps its permissions;
    // the file itself is always made private.
    std::string loose = dir.write("c/sources.json", "old content that is longer than the new one, surely");
    ::chmod(loose.c_str(), 0644);
    ::chmod(dir.path("c").c_str(), 0755);
    wendlow::profiles::save_profiles({}, loose);
    EXPECT_EQ(dir.mode("c"), 0755u);
    EXPECT_EQ(dir.mode("c/sources.json"), 0600u);
    // The old content is 51 bytes and the new text 20, so overwriting in place without cutting the
    // file would leave a tail here.
    EXPECT_EQ(dir.read("c/sources.json"), "{\n  \"sources\": []\n}\n");
}

TEST(ProfileFile, OwnConfigFolderIsTightened) {
    TempDir dir;
    {
        // With this variable set, xdg/wendlow is the program's own folder, so its 0755 must become
        // 0700, unlike folder "c" in the test before. The save has to run while the variable is in
        // force.
        const wendlow::testing::ScopedEnv config_home("XDG_CONFIG_HOME", dir.path("xdg"));
        std::filesystem::create_directories(dir.path("xdg/wendlow"));
        ::chmod(dir.path("xdg/wendlow").c_str(), 0755);
        wendlow::profiles::save_profiles({}, dir.path("xdg/wendlow/sources.json"));
    }
    EXPECT_EQ(dir.mode("xdg/wendlow"), 0700u);
    EXPECT_EQ(dir.mode("xdg/wendlow/sources.json"), 0600u);
}

TEST(ProfileFile, SaveFailureReachesTheCaller) {
    TempDir dir;
    dir.write("blocker", "a file where a folder should be");
    // A regular file stands where the parent folder should be, so the folder cannot be made, not
    // even by root.
    EXPECT_THROW(wendlow::profiles::save_profiles({}, dir.path("blocker/sources.json")), std::exception);
}

TEST(SourceNames, NameRuleAndReservedNames) {
    // The table below keeps pointers into this string, so it must outlive the table and stay
    // unchanged.
    const std::string rule = "Source name must start with a letter and contain only letters, numbers, _ or -";
    struct Case {
        const char* name;
        const char* message;  // nullptr: accepted
    };
    const Case cases[] = {
        {"notes", nullptr},
        {"Codex", nullptr},
        {"a", nullptr},
        {"my_notes-2", nullptr},
        {"9lives", rule.c_str()},
        {"my.notes", rule.c_str()},
        {"", rule.c_str()},
        {"_x", rule.c_str()},
        {"caf\xc3\xa9", rule.c_str()},
        {"a b", rule.c_str()},
        {"-a", rule.c_str()},
        {"codex", "Source name is reserved: codex"},
        {"custom", "Source name is reserved: custom"},
        {"opencode", "Source name is reserved: opencode"},
    };
    for (const Case& c : cases) {
        try {
            wendlow::profiles::validate_source_name(c.name, wendlow::sources::reserved_source_names());
            // Reached when nothing was thrown, so a name that should have been refused fails here.
            // "Codex" passes while "codex" is reserved: the comparison minds case.
            EXPECT_EQ(c.message, nullptr) << c.name;
        } catch (const std::invalid_argument& error) {
            // Must be an ASSERT: it leaves the test before a null message is compared with a
            // std::string.
            ASSERT_NE(c.message, nullptr) << c.name;
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // Without a set of reserved names just the spelling is checked, which is how the loader can
    // accept "codex".
    EXPECT_NO_THROW(wendlow::profiles::validate_source_name("codex"));
}

TEST(SourceNames, ReservedAreTheBuiltInsAndCustom) {
    std::set<std::string> expected{"custom"};
    // Built from the catalogue's own list, so a new built-in source needs no change here.
    for (std::string_view name : wendlow::sources::SOURCE_NAMES) expected.emplace(name);
    EXPECT_EQ(wendlow::sources::reserved_source_names(), expected);
}

}  // namespace

namespace {

// Writes beyond `limit` bytes fail with EFBIG (as a full disk fails them)
// while this object lives; works for every user, root included.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Ignored before the limit drops, because the default action of SIGXFSZ ends the process;
        // once ignored, the write returns EFBIG instead.
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        // The hard limit stays as it was, so the destructor can raise the soft one again without
        // privileges.
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Undone in reverse: the limit goes back up before the signal gets its old handler, so a write
    // in between cannot kill the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previous_);
    }
    // A copy would restore the limit and the handler a second time, possibly while another limit
    // is in force.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// Gives src0, src1 and so on, each with no paths and defaults elsewhere, which makes the saved
// text grow with count.
ProfileMap many_profiles(int count) {
    ProfileMap profiles;
    for (int i = 0; i < count; ++i) {
        Json entry = Json::object();
        std::string name = "src" + std::to_string(i);
        entry.set("name", Json::string(name));
        entry.set("paths", Json::array());
        profiles.emplace(name, SourceProfile::from_dict(entry));
    }
    return profiles;
}

}  // namespace

TEST(ProfileFile, WriteFailingMidwayLeavesTheOldFileWhole) {
    TempDir dir;
    const std::string old_text = "{\n  \"sources\": []\n}\n";
    const std::string path = dir.write("cfg/sources.json", old_text);
    {
        // A single saved entry is already longer than 64 bytes, so fifty of them must fail
        // partway. The limit holds for the whole process, so the block ends before the results are
        // checked.
        FileSizeLimit limit(64);
        EXPECT_THROW(wendlow::profiles::save_profiles(many_profiles(50), path), std::exception);
    }
    EXPECT_EQ(dir.read("cfg/sources.json"), old_text);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("cfg")), {}), 1);
    EXPECT_EQ(load_profiles(path, Strictness::Strict), ProfileMap{});
}

TEST(ProfileFile, SavingThroughALinkReplacesItsTargetAndKeepsTheLink) {
    TempDir dir;
    const std::string target = dir.write("dotfiles/wendlow/sources.json", "{\"sources\": []}\n");
    std::filesystem::create_directories(dir.path("cfg"));
    const std::string link = dir.path("cfg/sources.json");
    // The link's text is relative to cfg, the folder the link stands in, not to the working
    // directory, so saving has to resolve it from there.
    std::filesystem::create_symlink("../dotfiles/wendlow/sources.json", link);
    wendlow::profiles::save_profiles(many_profiles(2), link);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), "../dotfiles/wendlow/sources.json");
    // Loaded by the target's own path, which shows that the data landed there and not in a new
    // file in place of the link.
    EXPECT_EQ(load_profiles(target, Strictness::Strict).size(), 2u);
    EXPECT_EQ(dir.mode("dotfiles/wendlow/sources.json"), 0600u);
    // A temporary file left beside the target would make this count 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("dotfiles/wendlow")), {}), 1);
}
