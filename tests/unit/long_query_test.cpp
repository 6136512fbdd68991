// A long query costs in proportion to its length. A word repeated k times used
// to be looked for k times in every candidate's text and counted k times in
// the index, so the work grew with k squared. Here the work of whole searches
// is counted, not timed: the SQL statements run and the steps of SQLite's
// virtual machine, and the scoring functions' answers for repeated tokens are
// compared with the answers token by token.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <iostream>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "models/thread_message.hpp"
#include "search/scoring.hpp"
#include "search/session_search.hpp"
#include "store/thread_store.hpp"

namespace {

using namespace wendlow;

std::optional<double> fixed_epoch(const dates::CivilTime& t) {
    return static_cast<double>(t.year) * 31622400.0;
}
const search::RecencyClock OLD_CLOCK{3000.0 * 31622400.0, &fixed_epoch};

struct Work {
    std::int64_t statements = 0;
    std::int64_t vm_steps = 0;
};

int count_statement(unsigned, void* work, void*, void*) {
    static_cast<Work*>(work)->statements += 1;
    return 0;
}

int count_step(void* work) {
    static_cast<Work*>(work)->vm_steps += 1;
    return 0;
}

std::string repeated(const std::string& words, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += words + " ";
    return out;
}

class LongQuery : public ::testing::Test {
protected:
    void SetUp() override {
        store_ = std::make_unique<store::ThreadStore>(dir_.path("index.sqlite"));
        std::vector<models::ThreadMessage> records;
        const char* texts[] = {"the phoenix rises from the ash", "phoenix ash phoenix again",
                               "nothing of the kind here", "ash and more ash", "a phoenix in /w/phoenix"};
        for (int i = 0; i < 60; ++i) {
            records.push_back(models::ThreadMessage{.source = "codex",
                                                    .thread_id = "s" + std::to_string(i % 12),
                                                    .message_id = "m" + std::to_string(i),
                                                    .path = "/t/s.jsonl",
                                                    .line = i + 1,
                                                    .timestamp = "2020-01-01T00:00:00",
                                                    .role = "user",
                                                    .cwd = i % 3 == 0 ? "/w/phoenix" : "/w/other",
                                                    .title = i % 4 == 0 ? "phoenix notes" : "",
                                                    .text = texts[i % 5]});
        }
        store_->add_messages(records);
    }

    // The work of one whole search of `query`.
    Work work_of(const std::string& query) {
        Work work;
        sqlite3* db = store_->conn().handle();
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, count_statement, &work);
        sqlite3_progress_handler(db, 1, count_step, &work);
        search::search_sessions(store_->conn(), query, 10, "", "", OLD_CLOCK);
        sqlite3_progress_handler(db, 0, nullptr, nullptr);
        sqlite3_trace_v2(db, 0, nullptr, nullptr);
        return work;
    }

    wendlow::testing::TempDir dir_{"long-query"};
    std::unique_ptr<store::ThreadStore> store_;
};

// The size table: for k repeats up to the limit, the statements stay as many
// as for a short query and the steps grow at most linearly, so doubling k
// never more than about doubles what the last doubling added.
TEST_F(LongQuery, RepeatedWordsCostLinearlyUpToTheLimit) {
    for (const std::string words : {"phoenix", "phoenix ash", "phoenix zzmissing"}) {
        std::vector<std::size_t> sizes;
        std::vector<Work> table;
        work_of(words);  // the connection's first search registers its functions
        for (std::size_t k = 16; k <= search::MAX_QUERY_TOKENS; k *= 2) {
            sizes.push_back(k);
            table.push_back(work_of(repeated(words, k / (words.find(' ') == std::string::npos ? 1 : 2))));
        }
        std::cout << "query \"" << words << "\" repeated: tokens, statements, VM steps\n";
        for (std::size_t i = 0; i < table.size(); ++i)
            std::cout << "  " << sizes[i] << "\t" << table[i].statements << "\t" << table[i].vm_steps << "\n";
        for (std::size_t i = 1; i < table.size(); ++i)
            EXPECT_EQ(table[i].statements, table[0].statements) << words << " at " << sizes[i];
        for (std::size_t i = 2; i < table.size(); ++i) {
            const std::int64_t last = table[i].vm_steps - table[i - 1].vm_steps;
            const std::int64_t before = table[i - 1].vm_steps - table[i - 2].vm_steps;
            EXPECT_LE(last, 2 * std::max<std::int64_t>(before, 0) + 64) << words << " at " << sizes[i];
        }
    }
}

// Each distinct token is looked for once per text; the answers are those of
// looking for every repeat.
TEST(LongQueryScoring, RepeatedTokensScoreAsEachRepeatWould) {
    const std::string text = "Fix the phoenix: the phoenix build of /w/phoenix fails";
    const std::vector<std::vector<std::string>> queries = {
        {"phoenix", "phoenix", "fix", "phoenix", "zz"},
        {"the", "fix", "the", "the"},
        {"zz", "zz"},
        {"fix", "phoenx", "phoenx", "buld"},
    };
    for (const auto& tokens : queries) {
        std::vector<std::string> one_by_one;
        std::vector<std::string> fuzzy_one_by_one;
        for (const std::string& token : tokens) {
            const std::vector<std::string> alone{token};
            for (const std::string& t : search::match_terms(alone, text, search::FuzzyMatch::Off))
                one_by_one.push_back(t);
            for (const std::string& t : search::match_terms(alone, text, search::FuzzyMatch::On))
                fuzzy_one_by_one.push_back(t);
        }
        EXPECT_EQ(search::match_terms(tokens, text, search::FuzzyMatch::Off), one_by_one);
        EXPECT_EQ(search::match_terms(tokens, text, search::FuzzyMatch::On), fuzzy_one_by_one);
        double boost = 0.0;
        for (const std::string& token : tokens)
            boost += search::project_boost(std::vector<std::string>{token}, "phoenix notes", "/w/phoenix");
        EXPECT_EQ(search::project_boost(tokens, "phoenix notes", "/w/phoenix"), std::min(12.0, boost));
    }
    EXPECT_EQ(search::make_plain_snippet(text, {"zz", "build", "build", "phoenix", "phoenix"}, 10),
              search::make_plain_snippet(text, {"zz", "build", "phoenix"}, 10));
}

}  // namespace
