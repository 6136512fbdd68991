// The full-text stages' shortcuts against the plain forms they stand for, on
// random indexes: bounded_bm25 must equal FTS5's bm25 bit for bit, the rows the
// full-text reader keeps with it must be exactly those of the plain ranking
// statement, and the staged search must answer as it does when every stage
// runs its plain query.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "../support/temp_dir.hpp"
#include "models/thread_message.hpp"
#include "plain_search.hpp"
#include "search/bounded_bm25.hpp"
#include "search/full_text_rows.hpp"
#include "search/session_search.hpp"
#include "search/term_index_ranking.hpp"
#include "store/term_index.hpp"
#include "store/thread_store.hpp"

using namespace wendlow;
using Tokens = std::vector<std::string>;
using wendlow::testing::describe;
using wendlow::testing::Filter;
using wendlow::testing::FILTERS;
using wendlow::testing::OLD_CLOCK;
using wendlow::testing::plain_rows;
using wendlow::testing::plain_staged_search;
using wendlow::testing::Ranked;

namespace {

// A few words held by most rows (their idf is bm25's floor), some by many,
// some by few, and one joined by an underscore.
const std::vector<std::string> WORDS = {"the",   "to",    "is",   "error", "parser", "row",
                                        "cache", "login", "zeta", "qux",   "foo_bar"};

// The text may be empty. Index 0 is drawn about 35% of the time and each later one 0.65 times as
// often; the modulo wraps the distribution's endless tail back into the list.
std::string random_text(std::mt19937& rng, int max_words) {
    std::uniform_int_distribution<int> count(0, max_words);
    // Earlier words are far more frequent.
    std::geometric_distribution<int> pick(0.35);
    std::string text;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
        if (!text.empty()) text += ' ';
        text += WORDS[static_cast<std::size_t>(pick(rng)) % WORDS.size()];
    }
    return text;
}

// Each word brings its own leading space, so the result can be appended straight to existing text.
std::string padding(int words) {
    std::string text;
    for (int i = 0; i < words; ++i) text += " pad";
    return text;
}

// Builds the same rows for the same generator state. The braced initializers run left to right, so
// adding, removing or moving a draw changes every row after it and with it what each seed covers.
void fill(store::ThreadStore& store, std::mt19937& rng, int rows) {
    std::vector<models::ThreadMessage> records;
    std::uniform_int_distribution<int> coin(0, 9);
    // Few distinct texts and timestamps, so equal ranks meet at the cut.
    for (int i = 0; i < rows; ++i) {
        records.push_back(models::ThreadMessage{
            .source = coin(rng) < 3 ? "claude" : "codex",
            .thread_id = "s" + std::to_string(i % 17),
            .message_id = "m" + std::to_string(i),
            .path = "/t/s" + std::to_string(i % 17) + ".jsonl",
            .line = i + 1,
            .timestamp = "2024-01-0" + std::to_string(1 + coin(rng) % 3) + "T00:00:00Z",
            .role = coin(rng) < 5 ? "user" : "assistant",
            .cwd = coin(rng) < 2 ? "/w/" + WORDS[static_cast<std::size_t>(coin(rng))] : "",
            .title = coin(rng) < 2 ? random_text(rng, 3) : "",
            .text = coin(rng) < 3 ? random_text(rng, 3) : random_text(rng, 40)});
        // Some rows long enough that FTS5 stores their sizes in two and three
        // bytes, lengthened with a word no query asks for.
        if (i % 50 == 7) records.back().text += padding(150);
        // FTS5 writes sizes as varints: one byte up to 127, two up to 16383, three beyond. The 150
        // words above pass the first limit and these 17000 pass the second.
        if (i == 111) records.back().text += padding(17000);
    }
    store.add_messages(records);
}

// Draws one to four tokens with replacement, so a query may repeat a word.
Tokens random_tokens(std::mt19937& rng) {
    std::uniform_int_distribution<int> count(1, 4);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(WORDS.size()));
    Tokens tokens;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
        // The upper bound is inclusive, so one draw in twelve lands past the word list. It then
        // gives a word that no row holds, or a lone underscore, a form the term index parser
        // refuses.
        const int k = pick(rng);
        if (k == static_cast<int>(WORDS.size())) {
            tokens.push_back(i % 2 ? "absent" : "_");
        } else {
            tokens.push_back(WORDS[static_cast<std::size_t>(k)]);
        }
    }
    return tokens;
}

}  // namespace

// Runs random queries through both paths and compares them exactly, first score by score and then
// as ranked lists. Because a reader that never took a shortcut would also pass those comparisons,
// the counters record how often the shortcuts were really used.
TEST(BoundedBm25, EqualsBm25AndKeepsExactlyThePlainRanking) {
    std::int64_t skipped_somewhere = 0;
    std::int64_t ranked_from_term_index = 0;
    std::int64_t filtered_from_term_index = 0;
    for (unsigned seed : {11u, 29u, 47u}) {
        std::mt19937 rng(seed);
        const wendlow::testing::TempDir temp("bounded-bm25");
        store::ThreadStore store(temp.path() + "/index.sqlite");
        fill(store, rng, 300 + static_cast<int>(seed) * 7);
        // SQLite functions belong to one connection, so each new store must register this before a
        // statement names it.
        search::register_bounded_bm25(store.conn());
        // The term index as the refresh builds it (common words listed, rare
        // ones read from FTS5), with every term listed, and with none.
        if (seed != 11u) {
            // Seed 11 keeps the term index that add_messages left. Seed 29 rebuilds with 1 and
            // seed 47 with 1000000, far above the 629 rows written for that seed.
            store.conn().exec("BEGIN");
            store::rebuild_term_index(store.conn(), seed == 29u ? 1 : 1000000);
            store.conn().exec("COMMIT");
        }

        for (int q = 0; q < 40; ++q) {
            const Tokens tokens = random_tokens(rng);
            for (const auto& [op, prefix] : {std::pair{search::FtsOperator::And, search::PrefixTerms::No},
                                             std::pair{search::FtsOperator::And, search::PrefixTerms::Yes},
                                             std::pair{search::FtsOperator::Or, search::PrefixTerms::No}}) {
                const std::string query = search::make_fts_query_from_tokens(tokens, op, prefix);
                const std::string label = "seed " + std::to_string(seed) + ": " + query;

                // Unbounded, every row's value is bm25's own.
                search::BoundedBm25 every(-1);
                // Both functions run on the same row in one statement, so the scores can be
                // compared bit for bit without matching up rows.
                sqlite::Statement both(store.conn(),
                                       "select bm25(messages_fts), bounded_bm25(messages_fts, ?2) "
                                       "from messages_fts where messages_fts match ?1");
                both.bind(1, std::string_view(query));
                // The state travels as a typed pointer, not as an SQL value, and SQLite hands it
                // over only when the type names agree. The object is declared before the statement
                // and so outlives it.
                both.bind_pointer(2, &every, search::BOUNDED_BM25_STATE);
                while (both.step()) ASSERT_EQ(both.real(0), both.real(1)) << label;

                // The separate term list goes to the reader only for OR queries; AND queries pass
                // it empty.
                const Tokens or_terms = op == search::FtsOperator::Or ? search::fts_terms(tokens) : Tokens{};
                for (const Filter& filter : FILTERS) {
                    // Small limits put the cut among rows of equal rank, where a wrong tie-break
                    // would show; 100 can exceed the matches of a rare word, so that nothing is
                    // cut.
                    for (std::int64_t limit : {1, 3, 10, 100}) {
                        // A new reader for each combination keeps its counters to a single query,
                        // which the sums below depend on.
                        search::FullTextReader reader(store.conn(), filter.source, filter.cwd, 32);
                        Ranked actual;
                        for (const auto& row : reader.rows(query, limit, or_terms))
                            actual.emplace_back(row.row.id, row.snippet, row.rank);
                        // Row ids, snippets and ranks must agree in the same order, with no
                        // tolerance on the rank.
                        const Ranked expected = plain_rows(store.conn(), query, filter, limit);
                        ASSERT_EQ(actual, expected)
                            << label << " / " << filter.source << " / " << filter.cwd << " / " << limit;
                        ranked_from_term_index += reader.ranked_from_term_index();
                        if (!filter.source.empty() || !filter.cwd.empty())
                            filtered_from_term_index += reader.ranked_from_term_index();
                        // Skipped rows are counted only where the figure means something. With a
                        // filter, the match count would include rows the filter drops; with fewer
                        // results than the limit, every match had to be returned and none could be
                        // spared.
                        if (filter.source.empty() && filter.cwd.empty() &&
                            static_cast<std::int64_t>(expected.size()) == limit) {
                            std::int64_t matches = 0;
                            sqlite::Statement count(store.conn(),
                                                    "select count(*) from messages_fts where messages_fts "
                                                    "match ?1");
                            count.bind(1, std::string_view(query));
                            if (count.step()) matches = count.integer(0);
                            // If 200 rows match and the reader scored 40 of them, this adds 160.
                            skipped_somewhere += matches - reader.rows_scored();
                        }
                    }
                }
            }
        }
    }
    // The bound must actually have spared rows, and the term index must have
    // answered queries, or this test proves nothing.
    EXPECT_GT(skipped_somewhere, 0);
    // There are 3 seeds * 40 queries * 3 forms * 4 limits = 1440 readers for each filter, so 100
    // is a low floor that still catches a term index that has stopped being used.
    EXPECT_GT(ranked_from_term_index, 100);
    // Counted apart, because the unfiltered queries alone could carry the total above.
    EXPECT_GT(filtered_from_term_index, 100);
}

TEST(BoundedBm25, NeedsItsStateAndRegistersOnce) {
    const wendlow::testing::TempDir temp("bounded-bm25");
    store::ThreadStore store(temp.path() + "/index.sqlite");
    // One matching row is needed: without a match the function would not be called and no error
    // could arise.
    store.add_messages({models::ThreadMessage{.source = "codex",
                                              .thread_id = "t",
                                              .message_id = "m",
                                              .path = "/t.jsonl",
                                              .line = 1,
                                              .timestamp = "2024-01-01T00:00:00Z",
                                              .role = "user",
                                              .cwd = "",
                                              .title = "",
                                              .text = "alpha"}});
    search::register_bounded_bm25(store.conn());
    // Registering again on the same connection must be harmless.
    search::register_bounded_bm25(store.conn());
    sqlite::Statement st(
        store.conn(),
        "select bounded_bm25(messages_fts, null) from messages_fts where messages_fts match 'alpha'");
    // The statement is prepared outside the expectation, so the error has to come from evaluating
    // the row with a null state, not from the SQL being rejected.
    EXPECT_THROW(st.step(), sqlite::DatabaseError);
}

// Queries with words found nowhere and prefixes of words, where the prefix
// stage may be skipped, must come out as the plain staged search gives them,
// under every filter.
TEST(StagedSearchShortcuts, AnswerAsEveryStageRunningItsPlainQuery) {
    // Among these, "pars", "err", "ca" and "foo_ba" begin words from the shared list, while
    // "kazeposteth" and "zz" occur in no row. Mixing them with whole words gives queries where
    // only some terms can match exactly.
    const std::vector<std::string> extra = {"kazeposteth", "pars",   "err", "ca", "a",
                                            "x",           "foo_ba", "zz",  "_"};
    for (unsigned seed : {5u, 17u}) {
        std::mt19937 rng(seed);
        const wendlow::testing::TempDir temp("staged-shortcuts");
        store::ThreadStore store(temp.path() + "/index.sqlite");
        fill(store, rng, 400);
        std::uniform_int_distribution<int> count(1, 4);
        // The 11 common and 9 extra words share one range, 0 to 19; the bound is inclusive, hence
        // the - 1.
        std::uniform_int_distribution<int> pick(0, static_cast<int>(WORDS.size() + extra.size()) - 1);
        for (int q = 0; q < 60; ++q) {
            std::string query;
            const int n = count(rng);
            for (int i = 0; i < n; ++i) {
                const auto k = static_cast<std::size_t>(pick(rng));
                // Indexes below 11 pick a common word and the rest are shifted down: 12 gives
                // extra[1], "pars".
                query += (i ? " " : "") + (k < WORDS.size() ? WORDS[k] : extra[k - WORDS.size()]);
            }
            for (const Filter& filter : FILTERS) {
                for (std::int64_t limit : {1, 10}) {
                    // The reference runs on the same connection and rows, so any difference comes
                    // from the search itself.
                    const auto expected =
                        plain_staged_search(store.conn(), query, limit, filter.source, filter.cwd);
                    const auto actual = search::search_sessions(store.conn(), query, limit, filter.source,
                                                                filter.cwd, OLD_CLOCK);
                    // Stops at the first difference; the seed and query in the message are enough
                    // to find the case again.
                    ASSERT_EQ(describe(actual), describe(expected))
                        << "seed " << seed << ": " << query << " / " << filter.source << " / " << filter.cwd;
                }
            }
        }
    }
}

TEST(TermIndexRanking, TakesPlainTermsAndPrefixesUnderOneOperator) {
    // The fields after taken are read only for accepted queries, so the refused rows just carry
    // false and zeros.
    struct Case {
        const char* query;
        bool taken;
        bool any;
        std::size_t phrases;
        std::size_t prefixes;
    };
    // Repeated terms are kept, so "alpha OR beta OR alpha" has three phrases, and foo_bar counts
    // as one. A single term reports any as false. Mixed operators, capitals, quotes, a missing
    // operator or a dangling one are refused.
    const Case cases[] = {
        {"alpha", true, false, 1, 0},
        {"alpha AND beta AND x", true, false, 3, 0},
        {"alpha OR beta OR alpha", true, true, 3, 0},
        {"foo_bar OR x2", true, true, 2, 0},
        {"alpha* AND beta", true, false, 2, 1},
        {"al* OR be* OR al*", true, true, 3, 3},
        {"foo_ba*", true, false, 1, 1},
        {"alpha AND beta OR x", false, false, 0, 0},
        {"_ OR alpha", false, false, 0, 0},
        {"_*", false, false, 0, 0},
        {"*", false, false, 0, 0},
        {"alpha**", false, false, 0, 0},
        {"Alpha", false, false, 0, 0},
        {"alpha beta", false, false, 0, 0},
        {"alpha AND", false, false, 0, 0},
        {"", false, false, 0, 0},
        {"\"alpha\"", false, false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto parsed = search::parse_term_index_query(c.query);
        ASSERT_EQ(parsed.has_value(), c.taken) << c.query;
        // A refused query gives an empty optional, which must not be dereferenced below.
        if (!parsed) continue;
        EXPECT_EQ(parsed->any, c.any) << c.query;
        EXPECT_EQ(parsed->phrases.size(), c.phrases) << c.query;
        // Counts the phrases that carried a star; the expected figure is cast because count_if
        // returns a signed type.
        EXPECT_EQ(std::count_if(parsed->phrases.begin(), parsed->phrases.end(),
                                [](const search::QueryPhrase& p) { return p.prefix; }),
                  static_cast<std::ptrdiff_t>(c.prefixes))
            << c.query;
    }
}

// Rows written without the term index's update (as an older build would write
// them) leave it behind: the reader must rank from FTS5 then, and still answer
// as the plain statement does.
TEST(TermIndexRanking, StandsAsideWhileTheIndexIsBehind) {
    std::mt19937 rng(83);
    const wendlow::testing::TempDir temp("term-index-behind");
    store::ThreadStore store(temp.path() + "/index.sqlite");
    fill(store, rng, 300);
    // The order matters: the row inserted in the second pass stays, so the up-to-date case has to
    // run first.
    for (const bool behind : {false, true}) {
        if (behind) {
            // The text holds both "the" and "error", so the new row matches all three queries and
            // a ranking from the outdated term index would lack a match.
            store.conn().exec(
                "INSERT INTO messages (doc_key, source, thread_id, message_id, path, line, timestamp, role, "
                "cwd, "
                "title, text, metadata_json) VALUES ('k', 'codex', 't', 'm', '/p', 1, "
                "'2024-01-09T00:00:00Z', "
                "'user', '', '', 'the the the error', '{}')");
            // The full-text row takes the message's id as its rowid. FTS5 and the messages table
            // therefore agree, and only the term index is behind.
            store.conn().exec(
                "INSERT INTO messages_fts (rowid, text, title, cwd, source, role) SELECT id, text, title, "
                "cwd, "
                "source, role FROM messages WHERE doc_key = 'k'");
        }
        for (const std::string query : {"the OR error", "the AND error", "error"}) {
            // The counter must start from zero for each query, since it is compared with exactly 0
            // or 1 below.
            search::FullTextReader reader(store.conn(), "", "", 32);
            Ranked actual;
            for (const auto& row : reader.rows(query, 10))
                actual.emplace_back(row.row.id, row.snippet, row.rank);
            EXPECT_EQ(actual, plain_rows(store.conn(), query, Filter{}, 10)) << query;
            // Equal answers alone would not show which path was taken: the term index must serve
            // the query while it is current and must not once it is behind.
            EXPECT_EQ(reader.ranked_from_term_index(), behind ? 0 : 1) << query;
        }
    }
}
