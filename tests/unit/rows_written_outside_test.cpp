// Rows that enter `messages` outside the tool's own upkeep, written with SQL as
// another program would (keeping the full-text index in step, but not the
// term and word indexes): new ids in the gaps below the highest indexed id,
// a row replaced by id, an update, and a row under an id near 2^62. The term
// index must stand aside until the next update, and every search must answer
// as the plain statements do, before that update and after it.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "models/thread_message.hpp"
#include "plain_search.hpp"
#include "search/full_text_rows.hpp"
#include "search/session_search.hpp"
#include "store/message_words.hpp"
#include "store/term_index.hpp"
#include "store/thread_store.hpp"

using namespace wendlow;
using wendlow::testing::describe;
using wendlow::testing::Filter;
using wendlow::testing::FILTERS;
using wendlow::testing::OLD_CLOCK;
using wendlow::testing::Ranked;

namespace {

const std::vector<std::string> WORDS = {"the", "to", "error", "parser", "row", "cache", "login", "zeta"};

std::string random_text(std::mt19937& rng) {
    std::uniform_int_distribution<int> count(1, 20);
    std::geometric_distribution<int> pick(0.4);
    std::string text;
    const int n = count(rng);
    for (int i = 0; i < n; ++i)
        text += (i ? " " : "") + WORDS[static_cast<std::size_t>(pick(rng)) % WORDS.size()];
    return text;
}

std::vector<models::ThreadMessage> random_rows(std::mt19937& rng, int rows) {
    std::uniform_int_distribution<int> coin(0, 9);
    std::vector<models::ThreadMessage> records;
    for (int i = 0; i < rows; ++i) {
        records.push_back(models::ThreadMessage{
            .source = coin(rng) < 3 ? "claude" : "codex",
            .thread_id = "s" + std::to_string(i % 13),
            .message_id = "m" + std::to_string(i),
            .path = "/t/s" + std::to_string(i % 13) + ".jsonl",
            .line = i + 1,
            .timestamp = "2024-01-0" + std::to_string(1 + coin(rng) % 3) + "T00:00:00Z",
            .role = coin(rng) < 5 ? "user" : "assistant",
            .cwd = coin(rng) < 3 ? "/w/" + WORDS[static_cast<std::size_t>(coin(rng)) % WORDS.size()] : "",
            .title = "",
            .text = random_text(rng)});
    }
    return records;
}

// Writes a row under `id` (INSERT OR REPLACE: an id taken is replaced), then
// brings the full-text index along as another program might.
void write_row(sqlite::Database& db, std::int64_t id, const std::string& doc_key, const std::string& source,
               const std::string& cwd, const std::string& text) {
    sqlite::Statement insert(
        db,
        "INSERT OR REPLACE INTO messages (id, doc_key, source, thread_id, message_id, path, "
        "line, timestamp, role, cwd, title, text, metadata_json) VALUES (?1, ?2, ?3, 'x' || "
        "?1, 'm', '/o/' || ?1, 1, '2024-01-05T00:00:00Z', 'user', ?4, '', ?5, '{}')");
    insert.bind(1, id).bind(2, doc_key).bind(3, source).bind(4, cwd).bind(5, text).run();
}

void rebuild_full_text(sqlite::Database& db) {
    db.exec("INSERT INTO messages_fts(messages_fts) VALUES('rebuild')");
}

// Every filter and query: the reader's rows and the staged search equal the
// plain statements'.
void expect_plain_answers(sqlite::Database& db, const std::string& label) {
    const std::vector<std::string> queries = {"the error",     "error zeta", "parser",
                                              "row login the", "erorr",      "zeat cahce"};
    for (const std::string& query : queries) {
        const auto tokens = search::tokenize_query(query);
        for (const Filter& filter : FILTERS) {
            const std::string where = label + ": " + query + " / " + filter.source + " / " + filter.cwd;
            for (const auto& [op, prefix] : {std::pair{search::FtsOperator::And, search::PrefixTerms::No},
                                             std::pair{search::FtsOperator::Or, search::PrefixTerms::No},
                                             std::pair{search::FtsOperator::And, search::PrefixTerms::Yes}}) {
                const std::string fts_query = search::make_fts_query_from_tokens(tokens, op, prefix);
                search::FullTextReader reader(db, filter.source, filter.cwd, 32);
                Ranked actual;
                const auto or_terms =
                    op == search::FtsOperator::Or ? search::fts_terms(tokens) : wendlow::testing::Tokens{};
                for (const auto& row : reader.rows(fts_query, 10, or_terms))
                    actual.emplace_back(row.row.id, row.snippet, row.rank);
                ASSERT_EQ(actual, wendlow::testing::plain_rows(db, fts_query, filter, 10))
                    << where << " / " << fts_query;
            }
            ASSERT_EQ(
                describe(search::search_sessions(db, query, 5, filter.source, filter.cwd, OLD_CLOCK)),
                describe(wendlow::testing::plain_staged_search(db, query, 5, filter.source, filter.cwd)))
                << where;
        }
    }
}

}  // namespace

TEST(RowsWrittenOutside, LeaveTheIndexesBehindAndSearchStillAnswersAsThePlainStatements) {
    std::mt19937 rng(41);
    const wendlow::testing::TempDir temp("rows-outside");
    store::ThreadStore store(temp.path() + "/index.sqlite");
    store.add_messages(random_rows(rng, 400));
    sqlite::Database& db = store.conn();
    // Gaps below the highest id, left by the tool's own upkeep.
    db.exec("BEGIN; DELETE FROM messages WHERE id BETWEEN 100 AND 160;");
    rebuild_full_text(db);
    store::update_message_words(db);
    store::update_term_index(db);
    db.exec("COMMIT");
    ASSERT_TRUE(store::term_index_is_current(db));
    expect_plain_answers(db, "kept by the tool");

    const std::int64_t near_2_62 = (std::int64_t{1} << 62) - 3;
    struct Write {
        const char* what;
        std::function<void()> write;
    };
    const std::vector<Write> writes = {
        {"a new id in a gap",
         [&] { write_row(db, 130, "gap", "claude", "/w/error", "the error zeta zeta"); }},
        {"a row replaced by id",
         [&] { write_row(db, 20, "replaced", "codex", "/w/the", "error error parser the the the"); }},
        {"a row updated",
         [&] { db.exec("UPDATE messages SET text = 'zeta login row', cwd = '/w' WHERE id = 30"); }},
        {"a row under an id near 2^62",
         [&] { write_row(db, near_2_62, "far", "claude", "/w/error", "error the zeta login row parser"); }},
    };
    for (const Write& w : writes) {
        w.write();
        rebuild_full_text(db);
        EXPECT_FALSE(store::term_index_is_current(db)) << w.what;
        expect_plain_answers(db, std::string(w.what) + ", before the update");
        // The next refresh brings both indexes up to date.
        db.exec("BEGIN");
        store::update_message_words(db);
        store::update_term_index(db);
        db.exec("COMMIT");
        EXPECT_TRUE(store::term_index_is_current(db)) << w.what;
        expect_plain_answers(db, std::string(w.what) + ", after the update");
    }
    // The row near 2^62 is found, filtered and unfiltered, typo and all.
    const auto far_row = [&](const std::string& query, const std::string& source) {
        for (const auto& session : search::search_sessions(db, query, 50, source, "", OLD_CLOCK)) {
            if (session.thread_id == "x" + std::to_string(near_2_62)) return true;
        }
        return false;
    };
    EXPECT_TRUE(far_row("parser login zeta", ""));
    EXPECT_TRUE(far_row("parser login zeta", "claude"));
    EXPECT_TRUE(far_row("parsr logni zeat", "claude"));
}
