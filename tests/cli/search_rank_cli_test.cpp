// `--rank` end to end: staged, the default, unchanged byte for byte; the
// relevance ranking answering a question where the staged one is misled; the
// option on eval; a wrong value as a command-line error.

#include <gtest/gtest.h>

#include <fstream>

#include "harness.hpp"
#include "json/json.hpp"
#include "models/thread_message.hpp"
#include "store/thread_store.hpp"

namespace {

using wendlow::models::ThreadMessage;
using wendlow::testing::lines;
using wendlow::testing::RunResult;
using wendlow::testing::Sandbox;

// Puts a small set of messages straight into a store, without session files or a refresh, and runs
// the command on it to compare the two rankings. The fixture numbers the messages in one run
// across all sessions, and each message takes its id, line and role from that number, odd being
// the user and even the assistant. The texts are chosen so that one question has its answer in a
// short session while a long one repeats more of the question's words. The tests read the top
// result, the hit counts of `eval`, or the raw output and errors.
ThreadMessage message(std::string thread, int n, std::string text) {
    ThreadMessage m;
    m.source = "codex";
    m.thread_id = std::move(thread);
    m.message_id = "m" + std::to_string(n);
    m.path = "/t/" + m.thread_id + ".jsonl";
    m.line = n;
    m.timestamp = "2024-05-01T10:00:00Z";
    m.role = n % 2 ? "user" : "assistant";
    m.cwd = "/w/" + m.thread_id;
    m.text = std::move(text);
    return m;
}

class SearchRankCli : public ::testing::Test {
protected:
    // Numbers 1 and 2 form the answer, 3 to 32 the long session, 33 and 34 the last two. For "when
    // did we fix the flaky login" the long session has every word but "fix", while the answer has
    // "Fixed" and "logins" only in other forms than the query's. Rewording any of these can turn
    // the expected order around.
    void SetUp() override {
        std::vector<ThreadMessage> m;
        int n = 0;
        m.push_back(message("answer", ++n, "We were researching why the sign-in page broke."));
        m.push_back(message("answer", ++n, "Fixed it: the flaky logins came from a stale cookie."));
        for (int i = 0; i < 30; ++i)
            m.push_back(
                message("long", ++n, "when did we run the flaky login test again? did we pass the test?"));
        // Nothing but common words, so it should not win on "when", "did" and "we" alone.
        m.push_back(message("words", ++n, "when did we do that, and what did we do when we did it?"));
        m.push_back(message("other", ++n, "Migrating the payment webhooks to the queue."));
        // The store is local, so it is destroyed when this function ends, before a test starts the
        // command on the same file.
        wendlow::store::ThreadStore store(db());
        store.add_messages(m);
    }

    std::string db() const { return box_.path("db/index.sqlite"); }

    RunResult wendlow(std::vector<std::string> args) const {
        std::vector<std::string> full = {"--db", db()};
        full.insert(full.end(), args.begin(), args.end());
        return box_.run(full);
    }

    // The first output line is the top result. With no output this gives an empty string, so the
    // caller's comparison fails instead of `front` being called on an empty vector.
    std::string first_result(const RunResult& r) const {
        const std::vector<std::string> out = lines(r.out);
        if (out.empty()) return "";
        return wendlow::json::parse_json(out.front()).find("result_id")->text;
    }

    Sandbox box_;
};

TEST_F(SearchRankCli, StagedIsTheDefaultByteForByte) {
    // The queries vary in kind: a single word, a whole question, two words that stand in different
    // sessions, and a misspelling that occurs in no message.
    for (const char* query : {"login", "when did we fix the flaky login", "cookie webhooks", "logni"}) {
        for (bool json : {false, true}) {
            std::vector<std::string> plain = {"search", query, "--no-bootstrap"};
            if (json) plain.push_back("--json");
            std::vector<std::string> staged = plain;
            staged.insert(staged.end(), {"--rank", "staged"});
            const RunResult a = wendlow(plain);
            const RunResult b = wendlow(staged);
            EXPECT_EQ(a.status, b.status) << query;
            EXPECT_EQ(a.out, b.out) << query;
            EXPECT_EQ(a.err, b.err) << query;
        }
    }
}

TEST_F(SearchRankCli, RelevanceAnswersTheQuestionThatMisleadsTheStagedRanking) {
    // No `--rank` here, so this run takes the default.
    const std::vector<std::string> q = {"search", "When did we fix the flaky login?", "--json",
                                        "--no-bootstrap"};
    const RunResult staged = wendlow(q);
    ASSERT_EQ(staged.status, 0) << staged.err;
    // Stop words and length: the long session covers more of the query's words.
    EXPECT_EQ(first_result(staged), "codex:long");

    std::vector<std::string> relevance = q;
    relevance.insert(relevance.end(), {"--rank", "relevance"});
    const RunResult found = wendlow(relevance);
    ASSERT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(first_result(found), "codex:answer");
    const wendlow::json::Json top = wendlow::json::parse_json(lines(found.out).front());
    const auto& snippet = top.find("best_snippets")->items.at(0);
    EXPECT_EQ(snippet.find("match_type")->text, "relevance");
    std::vector<std::string> terms;
    for (const auto& t : top.find("matched_terms")->items) terms.push_back(t.text);
    // "when", "did", "we" and "the" are gone, and the terms are the query's forms, though the
    // session says "Fixed" and "logins".
    EXPECT_EQ(terms, (std::vector<std::string>{"fix", "flaky", "login"}));
}

TEST_F(SearchRankCli, EvalAndBenchTakeTheRanking) {
    const std::string file = box_.path("eval.json");
    // The stream is a temporary, destroyed at the end of this statement, so the file is written
    // out and closed before `eval` reads it.
    std::ofstream(file) << R"([{"target": {"source": "codex", "session_id": "answer"},)"
                           R"( "queries": ["When did we fix the flaky login?"]}])";
    // With a limit of 1 the target counts only as the top result. Staged puts the long session
    // there and scores 0; relevance puts the answer there and scores 1.
    const RunResult staged = wendlow({"eval", file, "--limit", "1", "--json"});
    const RunResult relevance = wendlow({"eval", file, "--limit", "1", "--json", "--rank", "relevance"});
    ASSERT_EQ(relevance.status, 0) << relevance.out << relevance.err;
    EXPECT_EQ(wendlow::json::parse_json(relevance.out).find("positive_hits")->as_int64(), 1);
    EXPECT_EQ(wendlow::json::parse_json(staged.out).find("positive_hits")->as_int64(), 0);
    const RunResult bench = wendlow({"bench", file, "--rank", "relevance", "--json"});
    EXPECT_EQ(bench.status, 0) << bench.out << bench.err;
}

// "Relevance" differs from a valid name only in its capital, so names are matched by case. The
// file x.json is never created, yet the error must be about the option.
TEST_F(SearchRankCli, AnUnknownRankingIsACommandLineError) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"search", "login", "--rank", "best"},
          std::vector<std::string>{"eval", "x.json", "--rank", "Relevance"}}) {
        const RunResult r = wendlow(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        const std::vector<std::string> err = lines(r.err);
        ASSERT_FALSE(err.empty());
        // Only the last line is compared, so other lines may come before it. `args[0]` is the
        // subcommand and `args[3]` the refused value in both rows, which a new row has to keep to.
        EXPECT_EQ(err.back(), "wendlow " + args[0] + ": error: argument --rank: invalid choice: '" + args[3] +
                                  "' (choose from 'staged', 'relevance')");
    }
}

}  // namespace
