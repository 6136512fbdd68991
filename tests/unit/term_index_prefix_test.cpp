// Ranking from the term index against FTS5's own bm25 where it is hardest to
// match: prefix phrases (the union of many terms, listed and not), every
// filter (passing few rows, many, none), and rows under ids far apart (near
// 2^62, in gaps). Every row's rank must be bm25(messages_fts)'s bit for bit,
// and the reader's rows exactly the plain statement's.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "models/thread_message.hpp"
#include "plain_search.hpp"
#include "search/full_text_rows.hpp"
#include "search/row_filter.hpp"
#include "search/term_index_ranking.hpp"
#include "store/term_index.hpp"
#include "store/thread_store.hpp"

using namespace wendlow;
using wendlow::testing::Filter;
using wendlow::testing::FILTERS;
using wendlow::testing::Ranked;

namespace {

// Words sharing prefixes, common and rare, some folded by the tokenizer
// ("Usé" is "use"), one cut in two by it ("use_case").
const std::vector<std::string> WORDS = {"the",   "use",    "user",  "users", "used",     "useful", "usage",
                                        "code",  "coder",  "codes", "cod",   "error",    "errors", "Usé",
                                        "USERS", "parser", "parse", "row",   "use_case", "the2",   "théme"};

std::string random_text(std::mt19937& rng, int max_words) {
    std::uniform_int_distribution<int> count(0, max_words);
    std::geometric_distribution<int> pick(0.2);
    std::uniform_int_distribution<int> rare(0, 59);
    std::string text;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
        if (!text.empty()) text += ' ';
        // Now and then a rare word of a common prefix.
        if (rare(rng) == 0) {
            text += (rare(rng) % 2 ? "usex" : "codz") + std::to_string(rare(rng));
        } else {
            text += WORDS[static_cast<std::size_t>(pick(rng)) % WORDS.size()];
        }
    }
    return text;
}

// Writes a row under `id` with SQL, the full-text index along.
void write_row(sqlite::Database& db, std::int64_t id, const std::string& source, const std::string& cwd,
               const std::string& text) {
    sqlite::Statement insert(
        db,
        "INSERT INTO messages (id, doc_key, source, thread_id, message_id, path, line, timestamp, role, cwd, "
        "title, text, metadata_json) VALUES (?1, 'k' || ?1, ?2, 't' || ?1, 'm', '/o/' || ?1, 1, "
        "'2024-01-05T00:00:00Z', 'user', ?3, '', ?4, '{}')");
    insert.bind(1, id).bind(2, source).bind(3, cwd).bind(4, text).run();
    sqlite::Statement fts(db,
                          "INSERT INTO messages_fts (rowid, text, title, cwd, source, role) SELECT id, text, "
                          "title, cwd, source, role FROM messages WHERE id = ?1");
    fts.bind(1, id).run();
}

void fill(store::ThreadStore& store, std::mt19937& rng, int rows) {
    std::vector<models::ThreadMessage> records;
    std::uniform_int_distribution<int> coin(0, 19);
    for (int i = 0; i < rows; ++i) {
        const int c = coin(rng);
        records.push_back(
            models::ThreadMessage{.source = c < 3 ? "claude" : "codex",
                                  .thread_id = "s" + std::to_string(i % 23),
                                  .message_id = "m" + std::to_string(i),
                                  .path = "/t/s" + std::to_string(i % 23) + ".jsonl",
                                  .line = i + 1,
                                  .timestamp = "2024-01-0" + std::to_string(1 + coin(rng) % 3) + "T00:00:00Z",
                                  .role = coin(rng) < 10 ? "user" : "assistant",
                                  // "/w/error" holds few rows, "/w" many, "/w/the" a handful.
                                  .cwd = c < 1   ? "/w/error"
                                         : c < 8 ? "/w/x"
                                         : c < 9 ? "/w/the"
                                                 : "",
                                  .title = coin(rng) < 3 ? random_text(rng, 3) : "",
                                  .text = random_text(rng, 30)});
    }
    store.add_messages(records);
    // Rows far apart: ids near 2^62 and past it (a term's rows 2^62 apart
    // once overflowed the term index's gaps), and in the gaps of deleted rows.
    sqlite::Database& db = store.conn();
    db.exec(
        "BEGIN; DELETE FROM messages_fts WHERE rowid BETWEEN 50 AND 90;"
        "DELETE FROM messages WHERE id BETWEEN 50 AND 90;");
    for (std::int64_t id : {std::int64_t{60}, std::int64_t{75}})
        write_row(db, id, "claude", "/w/error", random_text(rng, 20) + " users code");
    const std::int64_t far = (std::int64_t{1} << 62) - 5;
    for (std::int64_t id : {far, far + 2, far + 100000})
        write_row(db, id, id == far ? "claude" : "codex", "/w/error", random_text(rng, 20) + " user the");
    db.exec("COMMIT");
}

// One to three phrases, plain and prefixes, joined by AND or by OR.
std::string random_query(std::mt19937& rng, bool any) {
    const std::vector<std::string> phrases = {"us*",   "use*",  "user*", "users*", "usex*",   "co*",
                                              "cod*",  "code*", "codz*", "the*",   "th*",     "err*",
                                              "nope*", "use",   "user",  "code",   "the",     "usex1*",
                                              "pars*", "row*",  "error", "us_e*",  "use_case"};
    std::uniform_int_distribution<int> count(1, 3);
    std::uniform_int_distribution<std::size_t> pick(0, phrases.size() - 1);
    std::string query;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) query += (i ? (any ? " OR " : " AND ") : "") + phrases[pick(rng)];
    return query;
}

// bm25(messages_fts) of every row that matches and passes the filter.
std::map<std::int64_t, double> fts5_ranks(sqlite::Database& db, const std::string& query,
                                          const Filter& filter) {
    const Ranked rows = wendlow::testing::plain_rows(db, query, filter, -1);
    std::map<std::int64_t, double> ranks;
    for (const auto& [id, snippet, rank] : rows) ranks[id] = rank;
    return ranks;
}

}  // namespace

TEST(TermIndexPrefixes, RankEveryRowAsFts5AndKeepThePlainRows) {
    std::int64_t from_term_index = 0;
    std::int64_t prefixes_from_term_index = 0;
    std::int64_t filtered_from_term_index = 0;
    // Every term listed, some, and none: prefixes of listed terms only, of
    // both, and of terms read from FTS5 alone.
    for (const std::int64_t min_rows : {std::int64_t{1}, std::int64_t{12}, std::int64_t{1000000}}) {
        std::mt19937 rng(static_cast<unsigned>(min_rows % 1000 + 7));
        const wendlow::testing::TempDir temp("term-index-prefix");
        store::ThreadStore store(temp.path() + "/index.sqlite");
        fill(store, rng, 500);
        sqlite::Database& db = store.conn();
        db.exec("BEGIN");
        store::rebuild_term_index(db, min_rows);
        db.exec("COMMIT");
        ASSERT_TRUE(store::term_index_is_current(db));

        for (int q = 0; q < 60; ++q) {
            const std::string query = random_query(rng, q % 3 == 2);
            const auto parsed = search::parse_term_index_query(query);
            ASSERT_TRUE(parsed.has_value()) << query;
            const bool has_prefix = query.find('*') != std::string::npos;
            for (const Filter& filter : FILTERS) {
                const std::string label =
                    std::to_string(min_rows) + ": " + query + " / " + filter.source + " / " + filter.cwd;
                // Kept rows beyond every match: each matching row that passes
                // comes back, with its exact rank.
                std::unique_ptr<search::RowFilter> row_filter;
                if (!filter.source.empty() || !filter.cwd.empty()) {
                    row_filter = search::RowFilter::from_term_index(db, filter.source, filter.cwd);
                    ASSERT_NE(row_filter, nullptr) << label;
                }
                const auto ranking = search::rank_from_term_index(db, *parsed, 100000, row_filter.get());
                if (ranking) {
                    std::map<std::int64_t, double> actual;
                    for (const auto& r : ranking->rows) actual[r.id] = r.rank;
                    ASSERT_EQ(actual, fts5_ranks(db, query, filter)) << label;
                }
                for (std::int64_t limit : {1, 10, 100}) {
                    search::FullTextReader reader(db, filter.source, filter.cwd, 32);
                    Ranked actual;
                    for (const auto& row : reader.rows(query, limit))
                        actual.emplace_back(row.row.id, row.snippet, row.rank);
                    ASSERT_EQ(actual, wendlow::testing::plain_rows(db, query, filter, limit))
                        << label << " / " << limit;
                    from_term_index += reader.ranked_from_term_index();
                    if (has_prefix) prefixes_from_term_index += reader.ranked_from_term_index();
                    if (row_filter) filtered_from_term_index += reader.ranked_from_term_index();
                }
            }
        }
    }
    // The term index must have answered, prefixes and filters too, or this
    // test proves nothing.
    EXPECT_GT(from_term_index, 1000);
    EXPECT_GT(prefixes_from_term_index, 500);
    EXPECT_GT(filtered_from_term_index, 500);
}

// A prefix found nowhere, found only in rare terms, and found in a common one:
// the reader's count of a lone prefix answers from the terms, as FTS5 would.
TEST(TermIndexPrefixes, FoundAsFts5FindsThem) {
    std::mt19937 rng(5);
    const wendlow::testing::TempDir temp("term-index-prefix-found");
    store::ThreadStore store(temp.path() + "/index.sqlite");
    fill(store, rng, 200);
    search::FullTextReader reader(store.conn(), "", "", 32);
    for (const std::string prefix :
         {"nope*", "usex*", "use*", "th*", "the2*", "thé*", "theme*", "zz*", "us_e*"}) {
        sqlite::Statement count(
            store.conn(),
            "select count(*) from (select 1 from messages_fts where messages_fts match ?1 "
            "limit 1)");
        count.bind(1, std::string_view(prefix));
        ASSERT_TRUE(count.step());
        EXPECT_EQ(reader.count_matches(prefix, 1), count.integer(0)) << prefix;
    }
}

// A prefix of more unlisted terms than it is worth reading one by one is left
// to FTS5; a narrower one is read, and ranks as FTS5 ranks it.
TEST(TermIndexPrefixes, TooManyUnlistedInstancesAreLeftToFts5) {
    const wendlow::testing::TempDir temp("term-index-prefix-bound");
    store::ThreadStore store(temp.path() + "/index.sqlite");
    sqlite::Database& db = store.conn();
    const int rows = 70;
    const int words = static_cast<int>(search::UNLISTED_PREFIX_INSTANCES / rows) + 100;
    db.exec("BEGIN");
    for (int r = 0; r < rows; ++r) {
        std::string text = "the";
        for (int w = 0; w < words; ++w) text += " zq" + std::to_string(r * words + w);
        write_row(db, r + 1, r % 2 ? "claude" : "codex", "/w/x", text);
    }
    store::rebuild_term_index(db);
    db.exec("COMMIT");
    ASSERT_TRUE(store::term_index_is_current(db));
    EXPECT_FALSE(search::rank_from_term_index(db, *search::parse_term_index_query("zq*"), 10).has_value());
    const auto narrow =
        search::rank_from_term_index(db, *search::parse_term_index_query("zq1* OR the"), 1000);
    ASSERT_TRUE(narrow.has_value());
    std::map<std::int64_t, double> actual;
    for (const auto& r : narrow->rows) actual[r.id] = r.rank;
    EXPECT_EQ(actual, fts5_ranks(db, "zq1* OR the", Filter{}));
    for (const std::string query : {"zq*", "zq1* AND the"}) {
        search::FullTextReader reader(db, "claude", "", 32);
        Ranked found;
        for (const auto& row : reader.rows(query, 5)) found.emplace_back(row.row.id, row.snippet, row.rank);
        EXPECT_EQ(found, wendlow::testing::plain_rows(db, query, Filter{"claude", ""}, 5)) << query;
    }
}
