// The term index against what FTS5 itself holds: its tokens must be FTS5's,
// and after a build and after any run of inserts, replacements and deletions,
// every listed term's rows and counts, and every row's length, must be those
// that FTS5 reports, every row's group its own source and cwd, and the
// role bits the rows of each role.

#include "store/term_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "models/thread_message.hpp"
#include "store/fts_tokens.hpp"
#include "store/index_tables.hpp"
#include "store/term_index_groups.hpp"
#include "store/term_index_internal.hpp"
#include "store/thread_store.hpp"

using namespace wendlow;

namespace {

const std::vector<std::string> WORDS = {"the", "to",      "Error", "parser",  "row", "cache",    "login",
                                        "qux", "foo_bar", "café",  "Ünïcode", "x2",  "CamelCase"};

std::string random_text(std::mt19937& rng, int max_words) {
    std::uniform_int_distribution<int> count(0, max_words);
    std::geometric_distribution<int> pick(0.3);
    std::uniform_int_distribution<int> joiner(0, 9);
    std::string text;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
        if (!text.empty()) text += joiner(rng) == 0 ? ", " : joiner(rng) == 1 ? "/" : " ";
        text += WORDS[static_cast<std::size_t>(pick(rng)) % WORDS.size()];
    }
    return text;
}

models::ThreadMessage random_message(std::mt19937& rng, int file, int line) {
    std::uniform_int_distribution<int> coin(0, 9);
    return models::ThreadMessage{
        .source = coin(rng) < 3 ? "claude" : "codex",
        .thread_id = "s" + std::to_string(file),
        .message_id = "m" + std::to_string(line),
        .path = "/t/s" + std::to_string(file) + ".jsonl",
        .line = line,
        .timestamp = "2024-01-01T00:00:00Z",
        .role = [](int r) { return r < 5   ? "user"
                                   : r < 9 ? "assistant"
                                           : "developer"; }(coin(rng)),
        .cwd = coin(rng) < 2 ? "/w/" + WORDS[static_cast<std::size_t>(coin(rng))] : "",
        .title = coin(rng) < 2 ? random_text(rng, 3) : "",
        .text = random_text(rng, 30)};
}

using Rows = std::vector<std::pair<std::int64_t, std::uint32_t>>;

// A term's rows and counts as FTS5 reports them.
Rows fts5_rows(sqlite::Database& db, const std::string& term) {
    sqlite::Statement query(
        db, "select doc, count(*) from temp.instances where term = ?1 group by doc order by doc");
    query.bind(1, std::string_view(term));
    Rows rows;
    while (query.step()) rows.emplace_back(query.integer(0), static_cast<std::uint32_t>(query.integer(1)));
    return rows;
}

// Checks every listed term and every row length against FTS5; returns how
// many terms are listed.
std::size_t expect_index_equals_fts5(sqlite::Database& db, const std::string& label) {
    db.exec(
        "create virtual table if not exists temp.instances using fts5vocab(main, messages_fts, 'instance')");
    EXPECT_TRUE(store::term_index_is_current(db)) << label;
    std::vector<std::string> listed;
    {
        sqlite::Statement terms(db, "select term from term_index_terms order by term");
        while (terms.step()) listed.push_back(terms.text(0));
    }
    for (const std::string& term : listed) {
        Rows actual;
        store::TermRowCursor cursor(db, term);
        store::TermRow row;
        while (cursor.next(row)) actual.emplace_back(row.id, row.count);
        const Rows expected = fts5_rows(db, term);
        EXPECT_EQ(actual, expected) << label << ": " << term;
        EXPECT_EQ(store::listed_term_rows(db, term), static_cast<std::int64_t>(expected.size()))
            << label << ": " << term;
    }
    // Every id up to past the last: rows have their lengths, gaps none.
    std::map<std::int64_t, std::uint32_t> expected;
    {
        sqlite::Statement totals(
            db,
            "select messages.id, (select count(*) from temp.instances where doc = messages.id) "
            "from messages order by messages.id");
        while (totals.step()) expected[totals.integer(0)] = static_cast<std::uint32_t>(totals.integer(1));
    }
    // And every row's group names its own source and cwd; gaps have none.
    std::map<std::int64_t, std::string> row_pairs;
    {
        sqlite::Statement rows(db, "select id, source || '|' || cwd from messages");
        while (rows.step()) row_pairs[rows.integer(0)] = rows.text(1);
    }
    std::map<std::int64_t, std::string> group_pairs;
    {
        sqlite::Statement groups(db, "select id, source || '|' || cwd from term_index_groups");
        while (groups.step()) group_pairs[groups.integer(0)] = groups.text(1);
    }
    EXPECT_TRUE(store::row_groups_complete(db)) << label;
    // The role bits hold exactly the rows of their role; other roles have none.
    for (const std::string role : {"user", "assistant"}) {
        std::vector<std::int64_t> want;
        sqlite::Statement rows(db, "select id from messages where role = ?1 order by id");
        rows.bind(1, std::string_view(role));
        while (rows.step()) want.push_back(rows.integer(0));
        const auto bits = store::role_row_bits(db, role);
        // An index holding an id near 2^62 keeps its bits but gives none.
        EXPECT_EQ(bits.has_value(), store::single_integer(db, "select coalesce(max(id), 0) from messages") <
                                        store::ROW_BITS_MAX_ID)
            << label << ": " << role;
        if (!bits) continue;
        std::vector<std::int64_t> have;
        for (std::size_t w = 0; w < bits->size(); ++w) {
            for (int b = 0; b < 64; ++b) {
                if (((*bits)[w] >> b) & 1u) have.push_back(static_cast<std::int64_t>(w * 64) + b);
            }
        }
        EXPECT_EQ(have, want) << label << ": " << role;
    }
    EXPECT_FALSE(store::role_row_bits(db, "developer").has_value()) << label;
    store::RowLengthCursor lengths(db);
    store::RowGroupCursor groups(db);
    // Every id up to past the last below 2^20, and every row and its next id
    // above (a row may sit near 2^62).
    std::vector<std::int64_t> ids;
    std::int64_t last = 0;
    for (const auto& [id, count] : expected) {
        if (id < (1 << 20)) last = id;
    }
    for (std::int64_t id = 0; id <= last + 5000; ++id) ids.push_back(id);
    for (const auto& [id, count] : expected) {
        if (id > last + 5000) ids.insert(ids.end(), {id, id + 1});
    }
    for (std::int64_t id : ids) {
        const auto it = expected.find(id);
        const std::optional<std::uint32_t> want =
            it == expected.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
        EXPECT_EQ(lengths.length_of(id), want) << label << ": row " << id;
        const std::uint32_t group = groups.group_of(id);
        const auto pair = row_pairs.find(id);
        if (pair == row_pairs.end()) {
            EXPECT_EQ(group, 0u) << label << ": row " << id;
        } else {
            EXPECT_EQ(group_pairs[group], pair->second) << label << ": row " << id;
        }
    }
    return listed.size();
}

}  // namespace

TEST(TermIndex, TokensAreFts5Tokens) {
    const wendlow::testing::TempDir temp("term-tokens");
    store::ThreadStore store(temp.path() + "/index.sqlite");
    store::FtsTokenizer tokenizer(store.conn());
    std::mt19937 rng(7);
    const std::string alphabet = "abcXYZ019_ -./:,;'\"\t\n()[]{}*#@!?+=<>|\\^`~$%&";
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 60);
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        const int n = length(rng);
        for (int k = 0; k < n; ++k) text += alphabet[pick(rng)];
        if (i % 10 == 0) text += " Ünïcode café";
        std::vector<std::string> shortcut;
        std::vector<std::string> fts5;
        tokenizer.for_each_token(text, [&](std::string_view t) { shortcut.emplace_back(t); });
        tokenizer.for_each_token_from_fts5(text, [&](std::string_view t) { fts5.emplace_back(t); });
        ASSERT_EQ(shortcut, fts5) << text;
    }
}

TEST(TermIndex, BuildAndEveryUpdateEqualWhatFts5Holds) {
    for (unsigned seed : {3u, 19u}) {
        std::mt19937 rng(seed);
        const wendlow::testing::TempDir temp("term-index");
        store::ThreadStore store(temp.path() + "/index.sqlite");
        std::vector<models::ThreadMessage> records;
        int file = 0;
        for (; file < 12; ++file) {
            for (int line = 1; line <= 25; ++line) records.push_back(random_message(rng, file, line));
        }
        store.add_messages(records);
        const std::string label = "seed " + std::to_string(seed);
        // The first fill builds with the default share; build again with a
        // low bar, so that rarer terms are listed too.
        EXPECT_GT(expect_index_equals_fts5(store.conn(), label + " first fill"), 0u);
        store.conn().exec("BEGIN");
        store::rebuild_term_index(store.conn(), 3);
        store.conn().exec("COMMIT");
        EXPECT_GT(expect_index_equals_fts5(store.conn(), label + " rebuilt"), 5u);

        std::uniform_int_distribution<int> some_file(0, 11);
        for (int round = 0; round < 6; ++round) {
            const std::string step = label + " round " + std::to_string(round);
            // Replace some lines of an old file, append a new file, and drop
            // one: the last round drops the newest file, freeing the top ids.
            std::vector<models::ThreadMessage> changes;
            const int old_file = some_file(rng);
            for (int line = 1; line <= 25; line += 3) changes.push_back(random_message(rng, old_file, line));
            for (int line = 1; line <= 20; ++line) changes.push_back(random_message(rng, file, line));
            ++file;
            store.add_messages(changes, store::Rebuild::No, store::Commit::No);
            store.delete_file(round % 2 ? "claude" : "codex",
                              "/t/s" + std::to_string(round == 5 ? file - 1 : some_file(rng)) + ".jsonl");
            // As a refresh ends: a full-text index left stale is rebuilt,
            // which brings the term index along; otherwise it is updated.
            if (store.fts_stale()) {
                store.rebuild_fts();
            } else {
                store::update_term_index(store.conn());
            }
            store.commit();
            EXPECT_FALSE(store.conn().in_transaction());
            expect_index_equals_fts5(store.conn(), step);
            // A refresh that adds rows again at the freed top.
            store.add_messages({random_message(rng, 90 + round, 1), random_message(rng, 90 + round, 2)});
            expect_index_equals_fts5(store.conn(), step + " refilled");
        }
    }
}

// An index built before the role bits were kept gets them once, from its
// rows: what a full build writes, kept in step by the updates after it.
TEST(TermIndex, AnOlderIndexGetsTheRoleBitsAFullBuildWritesOnce) {
    std::mt19937 rng(23);
    const wendlow::testing::TempDir temp("term-index-roles");
    store::ThreadStore store(temp.path() + "/index.sqlite");
    std::vector<models::ThreadMessage> records;
    for (int file = 0; file < 6; ++file) {
        for (int line = 1; line <= 30; ++line) records.push_back(random_message(rng, file, line));
    }
    store.add_messages(records);
    const auto roles_table = [&store] {
        sqlite::Statement rows(
            store.conn(),
            "select group_concat(first_id || ':' || hex(users) || ':' || hex(assistants), ',') "
            "from (select * from term_index_row_roles order by first_id)");
        return rows.step() ? rows.text(0) : std::string();
    };
    const std::string built = roles_table();
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(store::fill_row_roles_once(store.conn()), -1);  // already there

    store.conn().exec(
        "delete from term_index_row_roles; delete from term_index_state where name = 'row_roles'");
    EXPECT_FALSE(store::role_row_bits(store.conn(), "user").has_value());
    EXPECT_EQ(store::fill_row_roles_once(store.conn()), 180);
    EXPECT_EQ(roles_table(), built);
    EXPECT_EQ(store::fill_row_roles_once(store.conn()), -1);
    expect_index_equals_fts5(store.conn(), "filled");
    std::vector<models::ThreadMessage> more;
    for (int line = 1; line <= 30; line += 2) more.push_back(random_message(rng, 2, line));
    store.add_messages(more);
    expect_index_equals_fts5(store.conn(), "updated");

    // Without row groups there is nothing to add to: the next full build
    // writes every table.
    store.conn().exec("delete from term_index_state where name in ('row_roles', 'row_groups')");
    EXPECT_EQ(store::fill_row_roles_once(store.conn()), -1);
}

TEST(TermIndex, IsNotCurrentWhileRowsAwaitIt) {
    const wendlow::testing::TempDir temp("term-index-current");
    store::ThreadStore store(temp.path() + "/index.sqlite");
    EXPECT_FALSE(store::term_index_is_current(store.conn()));
    std::mt19937 rng(5);
    store.add_messages({random_message(rng, 1, 1), random_message(rng, 1, 2)});
    EXPECT_TRUE(store::term_index_is_current(store.conn()));
    // Rows written without an update (as an older build would write them).
    store.conn().exec(
        "INSERT INTO messages (doc_key, source, thread_id, message_id, path, line, timestamp, role, cwd, "
        "title, "
        "text, metadata_json) VALUES ('k', 'codex', 't', 'm', '/p', 1, '', 'user', '', '', 'the', '{}')");
    EXPECT_FALSE(store::term_index_is_current(store.conn()));
    store.conn().exec("DELETE FROM messages WHERE doc_key = 'k'");
    EXPECT_FALSE(store::term_index_is_current(store.conn()));
}

// Rows written with SQL around the tool's upkeep, the full-text index kept in
// step: the term index is not current until its next update, which then
// equals what FTS5 holds.
TEST(TermIndex, RowsWrittenAroundItWaitForTheNextUpdate) {
    const char* const columns =
        "INSERT OR REPLACE INTO messages (id, doc_key, source, thread_id, message_id, path, line, timestamp, "
        "role, "
        "cwd, title, text, metadata_json) VALUES ";
    struct Case {
        const char* what;
        std::string sql;
    };
    const std::vector<Case> cases = {
        {"a new id in a gap", std::string(columns) +
                                  "(30, 'gap', 'codex', 't', 'm', '/p', 1, '', 'user', '/w', '', "
                                  "'the Error parser', '{}')"},
        {"a row replaced by id", std::string(columns) +
                                     "(5, 'other', 'claude', 't', 'm', '/p', 1, '', 'user', '', "
                                     "'', 'login login qux', '{}')"},
        {"a row updated", "UPDATE messages SET text = 'cache the the', source = 'pi' WHERE id = 7"},
        {"a row near 2^62", std::string(columns) +
                                "(4611686018427387900, 'far', 'codex', 't', 'm', '/p', 1, '', "
                                "'user', '/far', '', 'row the', '{}')"},
    };
    for (const Case& c : cases) {
        const wendlow::testing::TempDir temp("term-index-around");
        store::ThreadStore store(temp.path() + "/index.sqlite");
        std::mt19937 rng(9);
        std::vector<models::ThreadMessage> records;
        for (int line = 1; line <= 60; ++line) records.push_back(random_message(rng, line % 4, line));
        store.add_messages(records);
        store.conn().exec("BEGIN; DELETE FROM messages WHERE id BETWEEN 25 AND 35;");
        store.rebuild_fts();
        store.commit();
        ASSERT_TRUE(store::term_index_is_current(store.conn())) << c.what;
        store.conn().exec(c.sql);
        store.conn().exec("INSERT INTO messages_fts(messages_fts) VALUES('rebuild')");
        EXPECT_FALSE(store::term_index_is_current(store.conn())) << c.what;
        store.conn().exec("BEGIN");
        store::update_term_index(store.conn());
        store.conn().exec("COMMIT");
        expect_index_equals_fts5(store.conn(), c.what);
    }
}

// Removed rows leave the chunks that hold them whether they lie in a few
// runs of ids (looked up term by term) or are scattered over many runs (one
// pass over the chunks of their span).
TEST(TermIndex, RemovalsInFewRunsAndScatteredEqualWhatFts5Holds) {
    std::mt19937 rng(11);
    const wendlow::testing::TempDir temp("term-index-removals");
    store::ThreadStore store(temp.path() + "/index.sqlite");
    sqlite::Statement insert(
        store.conn(),
        "INSERT INTO messages (id, doc_key, source, thread_id, message_id, path, line, "
        "timestamp, role, cwd, title, text, metadata_json) VALUES (?1, ?2, 'codex', 't', "
        "?2, '/p', 1, '', 'user', '', '', ?3, '{}')");
    auto add = [&](std::int64_t id) {
        insert.bind(1, id).bind(2, "k" + std::to_string(id)).bind(3, random_text(rng, 30)).run();
        insert.reset();
    };
    store.conn().exec("BEGIN");
    for (std::int64_t id = 1; id <= 300; ++id) add(id);            // one dense stretch
    for (std::int64_t k = 1; k <= 150; ++k) add(1000 + k * 5000);  // ids far apart
    store.rebuild_fts();
    store::rebuild_term_index(store.conn(), 3);
    store.commit();
    EXPECT_GT(expect_index_equals_fts5(store.conn(), "built"), 5u);

    const std::vector<std::pair<std::string, std::string>> rounds = {
        {"scattered", "DELETE FROM messages WHERE id > 1000 AND (id / 5000) % 2 = 0"},
        {"few runs", "DELETE FROM messages WHERE id IN (3, 4, 5, 200, 6000 + 1000 * 0 + 5000 * 1, 11000)"},
        {"one run", "DELETE FROM messages WHERE id BETWEEN 100 AND 140"},
    };
    for (const auto& [label, sql] : rounds) {
        store.conn().exec("BEGIN");
        store.conn().exec(sql);
        store.conn().exec("INSERT INTO messages_fts(messages_fts) VALUES('rebuild')");
        store::update_term_index(store.conn());
        store.commit();
        expect_index_equals_fts5(store.conn(), label);
    }
}

// An update taken a few rows at a time (as a change of half the index is, to
// keep its memory bounded) gives what FTS5 holds, batches cutting through
// removed runs, re-taken ids and new rows alike.
TEST(TermIndex, UpdatesInSmallBatchesEqualWhatFts5Holds) {
    for (std::size_t batch : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
        std::mt19937 rng(static_cast<unsigned>(batch) + 5);
        const wendlow::testing::TempDir temp("term-index-batches");
        store::ThreadStore store(temp.path() + "/index.sqlite");
        std::vector<models::ThreadMessage> records;
        int file = 0;
        for (; file < 10; ++file) {
            for (int line = 1; line <= 20; ++line) records.push_back(random_message(rng, file, line));
        }
        store.add_messages(records);
        store.conn().exec("BEGIN");
        store::rebuild_term_index(store.conn(), 3);
        store.conn().exec("COMMIT");
        const std::string label = "batch " + std::to_string(batch);
        ASSERT_GT(expect_index_equals_fts5(store.conn(), label + " built"), 5u);
        std::uniform_int_distribution<int> some_file(0, 9);
        for (int round = 0; round < 4; ++round) {
            const std::string step = label + " round " + std::to_string(round);
            std::vector<models::ThreadMessage> changes;
            const int old_file = some_file(rng);
            for (int line = 1; line <= 20; line += 2) changes.push_back(random_message(rng, old_file, line));
            for (int line = 1; line <= 15; ++line) changes.push_back(random_message(rng, file, line));
            ++file;
            store.add_messages(changes, store::Rebuild::No, store::Commit::No);
            store.delete_file("codex", "/t/s" + std::to_string(some_file(rng)) + ".jsonl");
            store.conn().exec("INSERT INTO messages_fts(messages_fts) VALUES('rebuild')");
            const std::optional<std::int64_t> indexed_max =
                store::state_value(store.conn(), store::term_index_internal::STATE_TABLE, "indexed_max");
            ASSERT_TRUE(indexed_max.has_value()) << step;
            store::term_index_internal::incremental_update(store.conn(), *indexed_max, batch);
            store.commit();
            expect_index_equals_fts5(store.conn(), step);
        }
    }
}

// Seeking a term's rows, near (within its chunk or the next) and far (found
// by the chunks' ids), lands on the first row at or above the id, as reading
// every row would; counts taken after it are those of the rows themselves.
TEST(TermIndex, SeekLandsWhereReadingEveryRowWould) {
    const wendlow::testing::TempDir temp("term-index-seek");
    store::ThreadStore store(temp.path() + "/index.sqlite");
    std::vector<models::ThreadMessage> records;
    for (int i = 0; i < 30000; ++i) {
        std::string text = "alpha";
        if (i % 7 == 0) text += " beta beta";
        if (i % 1000 == 3) text += " gamma";
        records.push_back(models::ThreadMessage{.source = "codex",
                                                .thread_id = "t" + std::to_string(i % 50),
                                                .message_id = "m" + std::to_string(i),
                                                .path = "/t" + std::to_string(i % 50) + ".jsonl",
                                                .line = i + 1,
                                                .timestamp = "2024-01-01T00:00:00Z",
                                                .role = "user",
                                                .cwd = "",
                                                .title = "",
                                                .text = text});
    }
    store.add_messages(records);
    sqlite::Database& db = store.conn();
    db.exec("BEGIN");
    store::rebuild_term_index(db, 1);
    db.exec("COMMIT");
    std::mt19937 rng(3);
    for (const std::string term : {"alpha", "beta", "gamma"}) {
        Rows all;
        {
            store::TermRowCursor cursor(db, term);
            store::TermRow row;
            while (cursor.next(row)) all.emplace_back(row.id, row.count);
        }
        ASSERT_FALSE(all.empty()) << term;
        for (int walk = 0; walk < 20; ++walk) {
            store::TermRowCursor cursor(db, term);
            std::int64_t target = 0;
            std::uniform_int_distribution<int> step(0, walk % 3 == 0 ? 12000 : walk % 3 == 1 ? 40 : 3000);
            while (true) {
                target += step(rng);
                cursor.seek(target);
                const auto expected =
                    std::lower_bound(all.begin(), all.end(), std::pair{target, std::uint32_t{0}});
                store::TermRow row;
                if (expected == all.end()) {
                    EXPECT_FALSE(cursor.peek(row)) << term << " " << target;
                    break;
                }
                ASSERT_TRUE(cursor.peek(row)) << term << " " << target;
                ASSERT_EQ(std::pair(row.id, row.count), *expected) << term << " " << target;
                // A few rows' counts taken on from there.
                std::vector<std::uint32_t> counts(64, 0);
                cursor.take_counts(target, target + 63, counts.data());
                for (auto it = expected; it != all.end() && it->first <= target + 63; ++it)
                    ASSERT_EQ(counts[static_cast<std::size_t>(it->first - target)], it->second) << term;
                target += 64;
            }
        }
    }
}
