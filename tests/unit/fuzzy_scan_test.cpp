// The typo-tolerant scan through the word index must keep exactly the messages
// of the scan that reads every row: same rows, order, scores, snippets and
// matched terms, wherever it stops.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "models/thread_message.hpp"
#include "search/row_filter.hpp"
#include "search/session_search.hpp"
#include "store/message_words.hpp"
#include "store/thread_store.hpp"

using namespace wendlow::store;
using namespace wendlow::models;
using namespace wendlow::json;
using namespace wendlow::search;
using namespace wendlow::sqlite;
using wendlow::models::ThreadMessage;

namespace {

std::optional<double> fixed_epoch(const wendlow::dates::CivilTime& t) {
    return static_cast<double>(t.year) * 366.0 * 86400.0 + t.month * 31.0 * 86400.0 + t.day * 86400.0;
}
// Close to the messages' dates, so the recency boost varies between rows.
const RecencyClock CLOCK{2024.0 * 366.0 * 86400.0 + 3 * 31.0 * 86400.0, &fixed_epoch};

// Words that make typo, substring, underscore, digit and non-ASCII cases.
const std::vector<std::string> WORD_POOL = {
    "error",      "errors", "terror",    "database", "databse",     "table",    "tabel",
    "cat",        "cart",   "act",       "window",   "widow",       "deploy",   "deploymnt",
    "foo_bar",    "foo",    "bar",       "x2",       "v10",         "__init__", "snake_case_name",
    "café",       "naïve",  "İstanbul",  "Kelvin",   "\u212Aelvin", "straße",   "使用python",
    "ΣΟΦΙΑ",      "résumé", "MIGRATION", "Login",    "relogin",     "the",      "a",
    "teh",        "ab",     "ba",        "abc",      "xyz",         "qwzrtx",   "lojindol",
    "kubernetes", "clustr", "_",         "e_r_r",    "über",        "ÉCOLE",    "naive",
    "resume",     "ecole",  "i",         "k"};

std::string random_text(std::mt19937& rng, int words) {
    std::string text;
    std::uniform_int_distribution<std::size_t> pick(0, WORD_POOL.size() - 1);
    const char* separators[] = {" ", " ", "\n", ", ", "-", "/", "é", "—", "_"};
    std::uniform_int_distribution<int> separator(0, 8);
    for (int i = 0; i < words; ++i) {
        if (i) text += separators[separator(rng)];
        text += WORD_POOL[pick(rng)];
    }
    return text;
}

// One random edit of a word: drop, double, swap or replace a character.
std::string typo(std::mt19937& rng, std::string word) {
    if (word.size() < 2) return word + "q";
    std::uniform_int_distribution<std::size_t> at(0, word.size() - 2);
    const std::size_t i = at(rng);
    switch (rng() % 4) {
        case 0:
            word.erase(i + 1, 1);
            break;
        case 1:
            word.insert(i + 1, 1, word[i]);
            break;
        case 2:
            std::swap(word[i], word[i + 1]);
            break;
        default:
            word[i + 1] = static_cast<char>('a' + rng() % 26);
            break;
    }
    return word;
}

std::string random_query(std::mt19937& rng) {
    std::uniform_int_distribution<std::size_t> pick(0, WORD_POOL.size() - 1);
    const int words = 1 + static_cast<int>(rng() % 4);
    std::string query;
    for (int i = 0; i < words; ++i) {
        std::string word = WORD_POOL[pick(rng)];
        switch (rng() % 5) {
            case 0:
                word = typo(rng, word);
                break;
            case 1:
                word = typo(rng, typo(rng, word));
                break;
            case 2:
                word = word.substr(word.size() / 3);
                break;
            case 3:
                word = "zz" + std::to_string(rng() % 100) + "q";
                break;
            default:
                break;
        }
        query += (i ? " " : "") + word;
    }
    return query;
}

struct Found {
    std::int64_t id;
    double score;
    std::string snippet;
    std::vector<std::string> matched;
    std::vector<std::string> words;
    bool operator==(const Found&) const = default;
};

std::vector<Found> found(const std::vector<MessageCandidate>& candidates) {
    std::vector<Found> out;
    for (const auto& c : candidates)
        out.push_back({c.row.id, c.score, c.snippet, c.matched_terms, c.found_words});
    return out;
}

class FuzzyScanTest : public ::testing::Test {
protected:
    void SetUp() override { store_ = std::make_unique<ThreadStore>(dir_ + "/index.sqlite"); }
    void TearDown() override { store_.reset(); }

    std::vector<ThreadMessage> random_file(std::mt19937& rng, int file, int count) {
        std::vector<ThreadMessage> records;
        const char* sources[] = {"codex", "claude", "pi"};
        // A few files of a small source, for small filtered sets.
        const char* source = file % 13 == 5 ? "amp" : sources[file % 3];
        const char* cwds[] = {"/w/app", "/w/app/api", "/w/apple", "", "/home/Dev/Orbit_Api"};
        const std::string session = "s" + std::to_string(file);
        const std::string title = rng() % 3 ? random_text(rng, 2) : "";
        for (int i = 0; i < count; ++i) {
            // Few distinct timestamps, so many rows tie and the id decides.
            const int day = 1 + static_cast<int>(rng() % 20);
            std::string timestamp = rng() % 15 == 0 ? std::string()
                                                    : "2024-03-" + std::string(day < 10 ? "0" : "") +
                                                          std::to_string(day) + "T10:00:00Z";
            records.push_back(ThreadMessage{.source = source,
                                            .thread_id = session,
                                            .message_id = "m" + std::to_string(i),
                                            .path = "/t/" + session + ".jsonl",
                                            .line = i + 1,
                                            .timestamp = timestamp,
                                            .role = "user",
                                            .cwd = cwds[file % 5],
                                            .title = title,
                                            .text = random_text(rng, 3 + static_cast<int>(rng() % 12))});
        }
        return records;
    }

    // Filtered sets large (a third of the rows, most of them), small (one
    // source in a few files, a folder of few files, both), and empty.
    const std::vector<std::pair<std::string, std::string>> FILTERS = {{"", ""},
                                                                      {"claude", ""},
                                                                      {"codex", "/w/app"},
                                                                      {"amp", ""},
                                                                      {"", "/w"},
                                                                      {"", "/home/Dev/Orbit_Api"},
                                                                      {"pi", "/w/apple"},
                                                                      {"amp", "/w/app"},
                                                                      {"cursor", ""},
                                                                      {"", "/w/ap"},
                                                                      {"codex", "/home/Dev/Orbit_Api/x"}};

    // `grouped`: whether the term index's row groups tell the filters (the
    // filtered scan) or SQL tests them row by row.
    void expect_same_as_plain(std::mt19937& rng, int queries, const std::string& label, bool grouped) {
        ASSERT_EQ(RowFilter::from_term_index(store_->conn(), "codex", "") != nullptr, grouped) << label;
        for (int q = 0; q < queries; ++q) {
            const std::string query = random_query(rng);
            const std::vector<std::string> tokens = ascii_rule_tokens(query);
            if (tokens.empty()) continue;
            for (const auto& [source, cwd] : FILTERS) {
                for (std::int64_t limit : {1, 7, 100000}) {
                    const auto plain = found(
                        plain_fuzzy_message_candidates(store_->conn(), tokens, source, cwd, limit, CLOCK));
                    for (const auto& [order, budget] :
                         {std::pair{FuzzyRowOrder::Sorted, FUZZY_NEWEST_FIRST_BUDGET},
                          std::pair{FuzzyRowOrder::TimestampIndex, FUZZY_NEWEST_FIRST_BUDGET},
                          std::pair{FuzzyRowOrder::SourceTimestampIndex, FUZZY_NEWEST_FIRST_BUDGET},
                          // Rows judged newest first, then the rest in id order,
                          // from the first row or after a few.
                          std::pair{FuzzyRowOrder::Sorted, std::int64_t{0}},
                          std::pair{FuzzyRowOrder::TimestampIndex, std::int64_t{3}},
                          std::pair{FuzzyRowOrder::SourceTimestampIndex, std::int64_t{2}}}) {
                        const auto indexed = indexed_fuzzy_message_candidates(
                            store_->conn(), tokens, source, cwd, limit, CLOCK, order, budget);
                        // The walk of a source's rows needs a source, and the
                        // row groups (current with the term index) to tell it.
                        if (!indexed.has_value()) {
                            EXPECT_TRUE(order == FuzzyRowOrder::SourceTimestampIndex &&
                                        (source.empty() || !grouped))
                                << label << " / " << source << " / " << cwd;
                            continue;
                        }
                        EXPECT_EQ(found(*indexed), plain)
                            << label << " / " << query << " / " << source << " / " << cwd << " / " << limit;
                    }
                    const auto chosen =
                        found(fuzzy_message_candidates(store_->conn(), tokens, source, cwd, limit, CLOCK));
                    EXPECT_EQ(chosen, plain) << label << " / " << query;
                }
            }
        }
    }

    void check_random_index(std::uint32_t seed, std::optional<int> shift, int queries);

    // A row written by another program under an id of its choosing.
    void insert_by_sql(std::int64_t id, const std::string& name, const std::string& source,
                       const std::string& timestamp, const std::string& cwd, const std::string& text) {
        Statement insert(
            store_->conn(),
            "INSERT INTO messages (id, doc_key, source, thread_id, message_id, path, line, timestamp, "
            "role, cwd, title, text, metadata_json) VALUES (?1, ?2, ?3, ?2, 'm', '/o/' || ?2, 1, ?4, "
            "'user', ?5, '', ?6, '{}')");
        insert.bind(1, id).bind(2, name).bind(3, source).bind(4, timestamp).bind(5, cwd).bind(6, text);
        insert.run();
    }

    const wendlow::testing::TempDir temp_{"fuzzy"};
    const std::string dir_ = temp_.path();
    std::unique_ptr<ThreadStore> store_;
};

}  // namespace

// Random corpora built in batches, then partly read again (old blocks stay),
// then extended without an update (rows pending), each state compared with the
// plain scan. One row per block makes every missed candidate show.
void FuzzyScanTest::check_random_index(std::uint32_t seed, std::optional<int> shift, int queries) {
    std::mt19937 rng(seed);
    for (int batch = 0; batch < 4; ++batch) {
        std::vector<ThreadMessage> records;
        for (int file = batch * 10; file < batch * 10 + 10; ++file) {
            auto more = random_file(rng, file, 5 + static_cast<int>(rng() % 40));
            records.insert(records.end(), more.begin(), more.end());
        }
        store_->add_messages(records);
        if (batch == 0 && shift) rebuild_message_words(store_->conn(), shift);
    }
    expect_same_as_plain(rng, queries, "built", true);

    for (int file : {3, 17, 38}) {
        store_->delete_file(file % 3 == 0   ? "codex"
                            : file % 3 == 1 ? "claude"
                                            : "pi",
                            "/t/s" + std::to_string(file) + ".jsonl");
        store_->add_messages(random_file(rng, file, 30), Rebuild::Yes, Commit::No);
    }
    store_->commit();
    expect_same_as_plain(rng, queries / 2, "re-read", true);

    // Rows under ids far above the others, so that the blocks listed are
    // few and far apart: counted from sorted lists, not in arrays by block.
    insert_by_sql(1073741824, "wide", "claude", "2024-03-08T10:00:00Z", "/w/apple",
                  "deploymnt of the cart errors");
    store_->add_messages(random_file(rng, 44, 20));
    expect_same_as_plain(rng, queries / 2, "wide ids", true);

    // A row far past the word index's block numbers, written by another
    // program: a candidate wherever it lies, once both indexes took it.
    insert_by_sql(4611686018427387904, "far", "amp", "2024-03-09T10:00:00Z", "/w/app",
                  "the databse was naïve error");
    store_->add_messages(random_file(rng, 45, 10));
    expect_same_as_plain(rng, queries / 2, "far row", true);

    // Rows written without an update of the word index, as an older build
    // writes them.
    store_->add_messages(random_file(rng, 50, 40), Rebuild::No, Commit::Yes);
    store_->conn().exec(
        "UPDATE messages SET text = 'the databse was naïve' WHERE id IN (SELECT id FROM messages LIMIT 5)");
    // Words the word index has never seen, typos of the query's words: only
    // the row's own words can tell whether a token is a typo of one of them.
    Statement retext(store_->conn(), "UPDATE messages SET text = ?1 WHERE id = ?2");
    for (std::int64_t id = 20; id < 200; id += 9) {
        std::string text;
        for (int word = 0; word < 8; ++word)
            text += typo(rng, typo(rng, WORD_POOL[rng() % WORD_POOL.size()])) + " ";
        retext.reset();
        retext.bind(1, text).bind(2, id);
        retext.run();
    }
    expect_same_as_plain(rng, queries / 2, "pending", false);
}

TEST_F(FuzzyScanTest, IndexedScanEqualsThePlainScanWithOneRowPerBlock) {
    check_random_index(20241215, 0, 10);
}

TEST_F(FuzzyScanTest, IndexedScanEqualsThePlainScanWithTheDefaultBlocks) {
    check_random_index(4242, std::nullopt, 4);
}

TEST_F(FuzzyScanTest, IndexWithoutWordTablesFallsBackToThePlainScan) {
    std::mt19937 rng(7);
    store_->add_messages(random_file(rng, 1, 20));
    store_->conn().exec(
        "DROP TABLE message_words_state; DROP TRIGGER message_words_after_insert; "
        "DROP TRIGGER message_words_after_update");
    const std::vector<std::string> tokens = {"databse"};
    EXPECT_FALSE(
        indexed_fuzzy_message_candidates(store_->conn(), tokens, "", "", 100, CLOCK, FuzzyRowOrder::Auto));
    EXPECT_EQ(found(fuzzy_message_candidates(store_->conn(), tokens, "", "", 100, CLOCK)),
              found(plain_fuzzy_message_candidates(store_->conn(), tokens, "", "", 100, CLOCK)));
    // The next update builds the index again from every row.
    store_->add_messages(random_file(rng, 2, 20));
    EXPECT_TRUE(
        indexed_fuzzy_message_candidates(store_->conn(), tokens, "", "", 100, CLOCK, FuzzyRowOrder::Auto));
}

TEST_F(FuzzyScanTest, ResetEmptiesTheWordIndex) {
    std::mt19937 rng(11);
    store_->add_messages(random_file(rng, 1, 50));
    store_->reset();
    Statement words(store_->conn(), "SELECT count(*) FROM message_words");
    ASSERT_TRUE(words.step());
    EXPECT_EQ(words.integer(0), 0);
    const std::vector<std::string> tokens = {"databse"};
    EXPECT_TRUE(fuzzy_message_candidates(store_->conn(), tokens, "", "", 100, CLOCK).empty());
}
