// A file read whole again is written row by row: unchanged rows are left as
// they are, rows that only moved keep their id, changed rows are rewritten
// in place. Whatever was kept, the index must end as a run over the same
// files into an empty index would leave it: the same rows (every column but
// the id), file records, full-text statistics, term index and search
// results; and within a session, id order must still be the file's order.
// A random sequence of edits is applied to a Cursor store, an OpenCode store
// and a Claude Code transcript rewritten in its middle, and after every run
// the index is compared with one built from nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "../fixtures/sqlite_stores.hpp"
#include "../support/index_picture.hpp"
#include "../support/temp_dir.hpp"
#include "refresh/pipeline.hpp"
#include "store/thread_store.hpp"

namespace fs = std::filesystem;
using namespace wendlow::refresh;
using wendlow::fixtures::FixtureDb;
using wendlow::sqlite::Statement;
using wendlow::store::ThreadStore;
using wendlow::testing::check_term_index;
using wendlow::testing::index_picture;
using wendlow::testing::rows_of;
using wendlow::testing::search_picture;

namespace {

const std::vector<std::string> QUERIES = {"alpha",         "error message", "parser",
                                          "linker symbol", "zeta",          "pasrer"};
const std::vector<std::string> WORDS = {"alpha",  "béta",   "gamma", "error", "message", "parser", "socket",
                                        "linker", "symbol", "cache", "ünï",   "deploy",  "zeta",   "kernel"};

std::string random_text(std::mt19937& random) {
    std::string text;
    const int words = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < words; ++i) text += (i ? " " : "") + WORDS[random() % WORDS.size()];
    return text;
}

std::vector<std::string> column_of(FixtureDb& db, const std::string& sql) {
    std::vector<std::string> values;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        values.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return values;
}

template <typename T>
const T& pick(std::mt19937& random, const std::vector<T>& values) {
    return values[random() % values.size()];
}

// A modern Cursor store: composers and their bubbles in cursorDiskKV, whose
// row order (and so every record's line) an edit can shift.
struct CursorStore {
    std::string path;
    int serial = 0;

    std::string bubble(std::mt19937& random) {
        return R"({"_v": 2, "type": )" + std::to_string(1 + random() % 2) + R"(, "text": ")" +
               random_text(random) + R"(", "createdAt": "2024-05-01T10:00:0)" +
               std::to_string(random() % 10) + R"(.000Z"})";
    }

    // A free row id somewhere among the others, so that a new row may land
    // in the middle of the table's order.
    std::int64_t free_rowid(FixtureDb& db, std::mt19937& random) {
        const std::vector<std::string> used = column_of(db, "SELECT rowid FROM cursorDiskKV");
        for (;;) {
            const auto rowid = static_cast<std::int64_t>(1 + random() % (16 * (used.size() + 4)));
            if (std::find(used.begin(), used.end(), std::to_string(rowid)) == used.end()) return rowid;
        }
    }

    void add_bubble(FixtureDb& db, std::mt19937& random, const std::string& composer) {
        db.run("INSERT INTO cursorDiskKV (rowid, key, value) VALUES (?, ?, ?)",
               {free_rowid(db, random), "bubbleId:" + composer + ":B" + std::to_string(++serial),
                bubble(random)});
    }

    void add_composer(FixtureDb& db, std::mt19937& random) {
        const std::string id = "C" + std::to_string(++serial);
        db.run("INSERT INTO cursorDiskKV (rowid, key, value) VALUES (?, ?, ?)",
               {free_rowid(db, random), "composerData:" + id,
                R"({"composerId": ")" + id + R"(", "name": ")" + random_text(random) +
                    R"(", "text": "", "trackedGitRepos": [{"path": "/w/)" + WORDS[random() % 3] + R"("}]})"});
        const int bubbles = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < bubbles; ++i) add_bubble(db, random, id);
    }

    void make(std::mt19937& random) {
        fs::create_directories(fs::path(path).parent_path());
        FixtureDb db(path);
        wendlow::fixtures::create_cursor_tables(db, true, true);
        for (int i = 0; i < 4; ++i) add_composer(db, random);
    }

    std::vector<std::string> composers(FixtureDb& db) {
        std::vector<std::string> ids;
        for (const auto& key : column_of(db, "SELECT key FROM cursorDiskKV WHERE key LIKE 'composerData:%'"))
            ids.push_back(key.substr(std::string("composerData:").size()));
        return ids;
    }

    void change(std::mt19937& random) {
        FixtureDb db(path);
        const std::vector<std::string> ids = composers(db);
        const std::vector<std::string> bubbles =
            column_of(db, "SELECT key FROM cursorDiskKV WHERE key LIKE 'bubbleId:%'");
        switch (random() % 6) {
            case 0:
                if (!ids.empty()) add_bubble(db, random, pick(random, ids));
                break;
            case 1:  // edited where it stands
                if (!bubbles.empty())
                    db.run("UPDATE cursorDiskKV SET value = ? WHERE key = ?",
                           {bubble(random), pick(random, bubbles)});
                break;
            case 2:  // written again: the row moves to the end of the table
                if (!bubbles.empty())
                    db.run("INSERT INTO cursorDiskKV (key, value) VALUES (?, ?)",
                           {pick(random, bubbles), bubble(random)});
                break;
            case 3:
                if (!bubbles.empty())
                    db.run("DELETE FROM cursorDiskKV WHERE key = ?", {pick(random, bubbles)});
                break;
            case 4:
                if (ids.size() > 1) {
                    const std::string id = pick(random, ids);
                    db.run("DELETE FROM cursorDiskKV WHERE key = ? OR key LIKE ?",
                           {"composerData:" + id, "bubbleId:" + id + ":%"});
                }
                break;
            default:
                add_composer(db, random);
        }
    }
};

// An OpenCode store, read in the order of its parts' times: a part added
// with an earlier time moves every part after it.
struct OpenCodeStore {
    std::string path;
    int serial = 0;

    std::string part(std::mt19937& random) {
        return R"({"type": "text", "text": ")" + random_text(random) + R"("})";
    }

    void add_part(FixtureDb& db, std::mt19937& random, const std::string& message,
                  const std::string& session) {
        wendlow::fixtures::add_opencode_part(db, "prt_" + std::to_string(++serial), message, session,
                                             1700000000000 + static_cast<std::int64_t>(random() % 1000),
                                             part(random));
    }

    void add_session(FixtureDb& db, std::mt19937& random) {
        const std::string session = "ses_" + std::to_string(++serial);
        wendlow::fixtures::add_opencode_session(db, session, "/w/" + WORDS[random() % 3],
                                                random_text(random));
        for (int m = 0; m < 2; ++m) {
            const std::string message = "msg_" + std::to_string(++serial);
            wendlow::fixtures::add_opencode_message(
                db, message, session, 1700000000000 + static_cast<std::int64_t>(random() % 1000),
                m == 0 ? R"({"role": "user"})" : R"({"role": "assistant"})");
            const int parts = 1 + static_cast<int>(random() % 3);
            for (int p = 0; p < parts; ++p) add_part(db, random, message, session);
        }
    }

    void make(std::mt19937& random) {
        fs::create_directories(fs::path(path).parent_path());
        FixtureDb db(path);
        wendlow::fixtures::create_opencode_current_schema(db);
        for (int i = 0; i < 3; ++i) add_session(db, random);
    }

    void change(std::mt19937& random) {
        FixtureDb db(path);
        const std::vector<std::string> messages =
            column_of(db, "SELECT id || ' ' || session_id FROM message");
        const std::vector<std::string> parts = column_of(db, "SELECT id FROM part");
        const std::vector<std::string> sessions = column_of(db, "SELECT id FROM session");
        switch (random() % 4) {
            case 0:
                if (!messages.empty()) {
                    const std::string& pair = pick(random, messages);
                    add_part(db, random, pair.substr(0, pair.find(' ')), pair.substr(pair.find(' ') + 1));
                }
                break;
            case 1:
                if (!parts.empty())
                    db.run("UPDATE part SET data = ? WHERE id = ?", {part(random), pick(random, parts)});
                break;
            case 2:
                if (sessions.size() > 1) {
                    const std::string session = pick(random, sessions);
                    db.run("DELETE FROM part WHERE session_id = ?", {session});
                    db.run("DELETE FROM message WHERE session_id = ?", {session});
                    db.run("DELETE FROM session WHERE id = ?", {session});
                }
                break;
            default:
                add_session(db, random);
        }
    }
};

// A Claude Code transcript edited inside, so that it is read whole again:
// a line rewritten, taken out or put in.
struct Transcript {
    fs::path path;
    std::vector<std::string> lines;
    int serial = 0;

    std::string line(std::mt19937& random) {
        return R"({"sessionId":"S)" + std::to_string(random() % 2) +
               R"(","cwd":"/w/p","type":"user","message":)"
               R"({"role":")" +
               std::string(random() % 2 ? "user" : "assistant") + R"(","content":")" + random_text(random) +
               R"("},"uuid":"u)" + std::to_string(++serial) + "\"}";
    }

    void save() const {
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const auto& text : lines) out << text << '\n';
    }

    void make(std::mt19937& random) {
        for (int i = 0; i < 10; ++i) lines.push_back(line(random));
        save();
    }

    void change(std::mt19937& random) {
        const std::size_t at = random() % (lines.size() + 1);
        switch (random() % 4) {
            case 0:
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line(random));
                break;
            case 1:
                if (at < lines.size() && lines.size() > 2)
                    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            case 2:
                // The same message with another text: rewritten in place.
                if (at < lines.size()) {
                    const std::string uuid = lines[at].substr(lines[at].find("\"uuid\""));
                    const std::string fresh = line(random);
                    lines[at] = fresh.substr(0, fresh.find("\"uuid\"")) + uuid;
                }
                break;
            default:
                lines.push_back(line(random));
        }
        save();
    }
};

// The rows of one session out of their file's order by id: none may be.
std::int64_t rows_out_of_order(ThreadStore& store) {
    Statement query(store.conn(),
                    "SELECT count(*) FROM messages a JOIN messages b ON a.source = b.source AND "
                    "a.thread_id = b.thread_id AND a.path = b.path AND a.line < b.line AND a.id > b.id");
    query.step();
    return query.integer(0);
}

// Each row's id with what it holds, by its identity in the file.
std::map<std::string, std::pair<std::int64_t, std::string>> rows_by_identity(ThreadStore& store) {
    std::map<std::string, std::pair<std::int64_t, std::string>> rows;
    Statement query(store.conn(),
                    "SELECT source || '|' || path || '|' || thread_id || '|' || message_id, id, line, "
                    "text FROM messages");
    while (query.step()) rows[query.text(0)] = {query.integer(1), query.text(2) + "|" + query.text(3)};
    return rows;
}

}  // namespace

TEST(ReconcileRefresh, RandomEditsLeaveTheIndexAsAFreshIndexWould) {
    const wendlow::testing::TempDir dir("reconcile-refresh");
    const fs::path root = dir.root();
    const fs::path home = root / "home";
    std::mt19937 random(11);
    CursorStore cursor{(home / ".config/Cursor/User/globalStorage/state.vscdb").string()};
    OpenCodeStore opencode{(home / ".local/share/opencode/opencode.db").string()};
    Transcript transcript{home / ".claude/projects/p/c.jsonl", {}};
    cursor.make(random);
    opencode.make(random);
    transcript.make(random);

    const std::vector<std::string> sources = {"cursor", "opencode", "claude"};
    ThreadStore store((root / "index.sqlite").string());
    refresh_store(store, sources, {}, home.string(), std::nullopt, Force::No, std::nullopt, {});
    int moved = 0;
    int rewritten = 0;
    int kept_whole = 0;
    for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Force force = Force::No;
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int change = 0; change < changes; ++change) {
            switch (random() % 7) {
                case 0:
                case 1:
                    cursor.change(random);
                    break;
                case 2:
                case 3:
                    opencode.change(random);
                    break;
                case 4:
                case 5:
                    transcript.change(random);
                    break;
                default:
                    force = Force::Yes;
            }
        }
        const auto before = rows_by_identity(store);
        const RefreshReport report =
            refresh_store(store, sources, {}, home.string(), std::nullopt, force, std::nullopt, {});
        EXPECT_TRUE(report.errors.empty());
        for (const auto& [identity, after] : rows_by_identity(store)) {
            const auto it = before.find(identity);
            if (it == before.end() || it->second.first != after.first) continue;
            if (it->second.second == after.second) {
                ++kept_whole;
            } else if (it->second.second.substr(it->second.second.find('|')) ==
                       after.second.substr(after.second.find('|'))) {
                ++moved;
            } else {
                ++rewritten;
            }
        }
        store.conn().exec("INSERT INTO messages_fts(messages_fts, rank) VALUES('integrity-check', 1)");
        EXPECT_EQ(rows_out_of_order(store), 0);

        const std::string fresh_path = (root / ("fresh" + std::to_string(run) + ".sqlite")).string();
        {
            ThreadStore fresh(fresh_path);
            refresh_store(fresh, sources, {}, home.string(), std::nullopt, Force::No, std::nullopt, {});
            EXPECT_EQ(index_picture(store), index_picture(fresh));
            EXPECT_EQ(search_picture(store, QUERIES), search_picture(fresh, QUERIES));
            check_term_index(store);
        }
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(fresh_path + suffix);
        if (::testing::Test::HasFailure()) return;
    }
    // Rows were kept, moved and rewritten, not only deleted and inserted.
    EXPECT_GT(kept_whole, 0);
    EXPECT_GT(moved, 0);
    EXPECT_GT(rewritten, 0);
}

// One new conversation at the start of a database store moves the line of
// every row after it: they all keep their ids, and nothing but the new row
// enters the word and term indexes' queues.
TEST(ReconcileRefresh, AMessageInsertedEarlyMovesTheRowsAfterItWithoutReindexingThem) {
    const wendlow::testing::TempDir dir("reconcile-shift");
    const fs::path home = dir.root() / "home";
    std::mt19937 random(3);
    CursorStore cursor{(home / ".config/Cursor/User/globalStorage/state.vscdb").string()};
    cursor.make(random);
    ThreadStore store((dir.root() / "index.sqlite").string());
    refresh_store(store, {"cursor"}, {}, home.string(), std::nullopt, Force::No, std::nullopt, {});
    const auto before = rows_by_identity(store);
    {
        FixtureDb db(cursor.path);
        db.run("INSERT INTO cursorDiskKV (rowid, key, value) VALUES (0, 'bubbleId:Cearly:early', ?)",
               {cursor.bubble(random)});
    }
    // Watch what the run queues for the word and term indexes before their
    // upkeep empties the queues.
    store.conn().exec(
        "CREATE TEMP TABLE queued (id INTEGER); "
        "CREATE TEMP TRIGGER watch_terms AFTER INSERT ON term_index_removed BEGIN "
        "INSERT INTO queued VALUES (new.id); END; "
        "CREATE TEMP TRIGGER watch_words AFTER INSERT ON message_words_pending BEGIN "
        "INSERT INTO queued VALUES (new.id); END;");
    const RefreshReport report =
        refresh_store(store, {"cursor"}, {}, home.string(), std::nullopt, Force::No, std::nullopt, {});
    EXPECT_EQ(report.counts.at("cursor"), static_cast<std::int64_t>(before.size()) + 1);
    const auto after = rows_by_identity(store);
    int moved = 0;
    for (const auto& [identity, row] : before) {
        ASSERT_EQ(after.at(identity).first, row.first) << identity;
        if (after.at(identity).second != row.second) ++moved;
    }
    EXPECT_EQ(moved, static_cast<int>(before.size()));
    EXPECT_EQ(rows_of(store.conn(),
                      "SELECT DISTINCT q.id FROM queued q JOIN messages m ON m.id = q.id "
                      "WHERE m.message_id != 'early'"),
              std::vector<std::string>{});
}
