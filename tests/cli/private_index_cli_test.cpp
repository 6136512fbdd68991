// The index is the user's alone from its first byte: created owner-only, not
// created and then tightened, also under a umask of 0 and in a folder that
// every user may enter; so are its -wal, -shm and -journal files.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "harness.hpp"

namespace {

using wendlow::testing::permission_bits;
using wendlow::testing::Sandbox;
namespace fs = std::filesystem;

struct Umask {
    explicit Umask(mode_t mask) : before(::umask(mask)) {}
    ~Umask() { ::umask(before); }
    mode_t before;
};

// The inotify events of a folder, by name: creations and changes of mode.
struct FolderEvents {
    explicit FolderEvents(const std::string& dir) : fd(::inotify_init1(IN_NONBLOCK)) {
        if (fd >= 0) ::inotify_add_watch(fd, dir.c_str(), IN_CREATE | IN_ATTRIB);
    }
    ~FolderEvents() {
        if (fd >= 0) ::close(fd);
    }
    std::map<std::string, std::pair<int, int>> read_all() const {  // name -> (creations, mode changes)
        std::map<std::string, std::pair<int, int>> seen;
        alignas(inotify_event) char buffer[1 << 16];
        while (true) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) break;
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                const std::string name = event->len > 0 ? event->name : "";
                if ((event->mask & IN_CREATE) != 0) ++seen[name].first;
                if ((event->mask & IN_ATTRIB) != 0) ++seen[name].second;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return seen;
    }
    int fd;
};

TEST(PrivateIndex, IsCreatedOwnerOnlyUnderAUmaskOfZeroInAnOpenFolder) {
    Sandbox box;
    box.write_file("home/.codex/sessions/a.jsonl",
                   R"({"type":"response_item","payload":{"type":"message","role":"user","content":"hello"}})"
                   "\n");
    const std::string shared = box.make_dir("shared");
    fs::permissions(shared, fs::perms(0777), fs::perm_options::replace);
    const FolderEvents events(shared);
    if (events.fd < 0) GTEST_SKIP() << "inotify is not available";
    const std::string db = shared + "/index.sqlite";
    {
        const Umask open_umask(0);
        // The first fill goes through the rollback journal, later runs the WAL.
        for (int run = 0; run < 2; ++run) {
            const auto refreshed = box.run({"--db", db, "refresh", "--home", box.home(), "--force"});
            ASSERT_EQ(refreshed.status, 0) << refreshed.err;
        }
    }
    const auto seen = events.read_all();
    ASSERT_TRUE(seen.count("index.sqlite"));
    // Made with its final mode: never a change of its attributes after it.
    // (SQLite opens its companions with the database file's mode; run as
    // root it also hands them the file's owner, which inotify reports.)
    EXPECT_EQ(seen.at("index.sqlite").second, 0);
    EXPECT_TRUE(seen.count("index.sqlite-journal") || seen.count("index.sqlite-wal"));
    EXPECT_EQ(permission_bits(db), 0600u);
    for (const char* suffix : {"-wal", "-shm"}) {
        if (fs::exists(db + suffix)) {
            EXPECT_EQ(permission_bits(db + suffix), 0600u) << suffix;
        }
    }
    EXPECT_EQ(permission_bits(shared), 0777u);  // the user's folder stays theirs
}

// An index an older version made 0644, with companions, is tightened whole.
TEST(PrivateIndex, AnOlderOpenIndexIsTightenedWithItsCompanions) {
    Sandbox box;
    const std::string db = box.path("old/index.sqlite");
    const auto made = box.run({"--db", db, "stats"});
    ASSERT_EQ(made.status, 0) << made.err;
    box.write_file("old/index.sqlite-journal", "");
    for (const char* suffix : {"", "-journal"})
        fs::permissions(db + suffix, fs::perms(0644), fs::perm_options::replace);
    const auto again = box.run({"--db", db, "stats"});
    ASSERT_EQ(again.status, 0) << again.err;
    for (const char* suffix : {"", "-journal"}) EXPECT_EQ(permission_bits(db + suffix), 0600u) << suffix;
}

}  // namespace
