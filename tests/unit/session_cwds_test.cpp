// The folders of sessions' first messages, read from the term index's row
// groups, must equal what reading every first message gives, whatever was
// written since the term index was last brought up to date: rows added in a
// run, rows whose folder another program changed, rows deleted, rows put
// into gaps of the ids.

#include "store/session_cwds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "store/term_index.hpp"
#include "store/thread_store.hpp"

using wendlow::models::ThreadMessage;
using wendlow::sqlite::Statement;
using wendlow::store::ThreadStore;

namespace {

const std::vector<std::string> SOURCES = {"claude", "codex", "pi"};
// Folders rarely repeat, so that a stale folder shows in the answer.
std::string random_cwd(std::mt19937& random) {
    return random() % 8 == 0 ? "" : "/w/" + std::to_string(random() % 1000);
}

ThreadMessage random_message(std::mt19937& random, int serial) {
    ThreadMessage m;
    m.source = SOURCES[random() % SOURCES.size()];
    m.thread_id = "t" + std::to_string(random() % 12);
    m.message_id = "m" + std::to_string(serial);
    m.path = "/w/" + m.source + "/" + m.thread_id + ".jsonl";
    m.line = serial;
    m.timestamp = "2024-01-0" + std::to_string(1 + random() % 9) + "T00:00:00Z";
    m.role = "user";
    m.cwd = random_cwd(random);
    m.text = "words of message " + std::to_string(serial);
    return m;
}

}  // namespace

TEST(SessionCwds, RowGroupsGiveWhatTheRowsGive) {
    const wendlow::testing::TempDir dir("session-cwds");
    ThreadStore store((dir.root() / "index.sqlite").string());
    auto& db = store.conn();
    std::mt19937 random(17);
    int serial = 0;
    std::vector<ThreadMessage> first;
    for (int i = 0; i < 60; ++i) first.push_back(random_message(random, ++serial));
    store.add_messages(first);  // rebuilds the full-text and term indexes
    for (int step = 0; step < 200; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        switch (random() % 6) {
            case 0: {
                std::vector<ThreadMessage> more;
                for (int i = 0; i < 1 + static_cast<int>(random() % 4); ++i)
                    more.push_back(random_message(random, ++serial));
                store.add_messages(more, wendlow::store::Rebuild::No);
                break;
            }
            case 1: {
                Statement update(db,
                                 "UPDATE messages SET cwd = ?1 WHERE id = (SELECT id FROM messages ORDER BY "
                                 "random() LIMIT 1)");
                update.bind(1, random_cwd(random)).run();
                break;
            }
            case 2:
                db.exec(
                    "DELETE FROM messages WHERE id = (SELECT id FROM messages ORDER BY random() LIMIT 1)");
                break;
            case 3: {
                // Into a gap left by a deletion, below the highest indexed id.
                const ThreadMessage m = random_message(random, ++serial);
                Statement insert(
                    db,
                    "INSERT INTO messages (id, doc_key, source, thread_id, message_id, path, line, "
                    "timestamp, role, cwd, title, text, metadata_json) SELECT min(a.id) + 1, ?1, ?2, "
                    "?3, ?4, ?5, 0, ?6, 'user', ?7, '', 'gap', '{}' FROM messages a WHERE NOT EXISTS "
                    "(SELECT 1 FROM messages b WHERE b.id = a.id + 1)");
                insert.bind(1, m.doc_key() + ":gap")
                    .bind(2, m.source)
                    .bind(3, m.thread_id)
                    .bind(4, m.message_id)
                    .bind(5, m.path)
                    .bind(6, "2024-01-01T00:00:00Z")
                    .bind(7, m.cwd)
                    .run();
                break;
            }
            case 4:
                wendlow::store::update_term_index(db);
                break;
            default:
                store.rebuild_fts();
                break;
        }
        store.commit();
        EXPECT_EQ(wendlow::store::session_first_cwds(db, SOURCES),
                  wendlow::store::session_first_cwds_by_rows(db, SOURCES));
        // The cheap superset holds every folder any row names.
        std::vector<std::string> every = store.message_cwds();
        Statement rows(db, "SELECT DISTINCT cwd FROM messages WHERE cwd <> ''");
        while (rows.step())
            EXPECT_TRUE(std::binary_search(every.begin(), every.end(), rows.text(0))) << rows.text(0);
        if (::testing::Test::HasFailure()) return;
    }
}
