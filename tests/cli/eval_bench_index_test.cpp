// `eval` and `bench` over a small indexed store: the report lines, the JSON
// documents, the exit statuses and the eval-file failures.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness.hpp"
#include "json/json.hpp"

namespace {

using wendlow::json::Json;
using wendlow::json::parse_json;
using wendlow::testing::lines;
using wendlow::testing::Sandbox;

// Four entries, each treated differently. The first has a hit, a miss and a negative query. The
// second has no case_id and is labelled by its target, "custom:beta". The third has no target, so
// eval leaves it out, but bench still runs its one non-blank query. The last is not an object and
// is ignored. Eval thus runs 3 positive and 1 negative queries, bench 5 in all.
const char* const EVAL_FILE = R"([
  {"case_id": "ingress", "source": "custom", "target_thread_id": "alpha",
   "queries": ["kubernetes ingress", "zzzunrelatedword"], "negative_queries": ["sourdough"]},
  {"targets": [{"source": "custom", "session_id": "beta"}], "queries": ["sourdough starter"]},
  {"queries": ["no target here", "  "]},
  "not a case"
])";

// Two sessions in one --include file, indexed into the sandbox's database.
class EvalBench : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so every test gets its own sandbox and a freshly built
    // index.
    void SetUp() override {
        std::string transcript = box.write_file(
            "store/notes.jsonl",
            R"({"sessionId": "alpha", "uuid": "a1", "role": "user", "text": "kubernetes ingress timeout while debugging"})"
            "\n"
            R"({"sessionId": "alpha", "uuid": "a2", "role": "assistant", "text": "check the ingress controller logs"})"
            "\n"
            R"({"sessionId": "beta", "uuid": "b1", "role": "user", "text": "feeding a sourdough starter twice a day"})"
            "\n");
        // The sandbox's home holds no codex sessions, so the included transcript is all that gets
        // indexed. Its messages are filed under the source "custom", which is why the targets in
        // EVAL_FILE name that source.
        auto r = box.run(
            {"--db", db, "refresh", "--source", "codex", "--include", transcript, "--home", box.home()});
        // A fatal failure in SetUp keeps the test body from running, so a broken index is reported
        // here and not as a puzzling recall.
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        eval_file = box.write_file("eval.json", EVAL_FILE);
    }
    // Must stay above db: members are initialised in the order of declaration, and db's
    // initialiser calls box.path.
    Sandbox box;
    std::string db = box.path("db/index.sqlite");
    std::string eval_file;
};

TEST_F(EvalBench, EvalTextReport) {
    auto r = box.run({"--db", db, "eval", eval_file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    // Two of the three positive queries find their thread, 2/3 = 0.667, which is below the default
    // minimum recall. The negative query "sourdough" does match a message, but in beta and not in
    // the target alpha, so its target rank is None and it does not count as a failure.
    EXPECT_EQ(r.out,
              "passed: False\n"
              "recall@5: 2/3 = 0.667\n"
              "negative failures: 0/1\n"
              "- ingress\n"
              "  + kubernetes ingress: rank 1\n"
              "  + zzzunrelatedword: rank None\n"
              "  - sourdough: target rank None\n"
              "- custom:beta\n"
              "  + sourdough starter: rank 1\n");

    // The hits are the same; a minimum of 0.6 is met by 0.667, so the verdict and the status flip.
    // The limit also shows in the label, recall@3.
    r = box.run({"--db", db, "eval", eval_file, "--min-recall", "0.6", "--limit", "3"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines(r.out).at(0), "passed: True");
    EXPECT_EQ(lines(r.out).at(1), "recall@3: 2/3 = 0.667");
}

TEST_F(EvalBench, EvalJsonWithTimings) {
    auto r = box.run({"--db", db, "eval", eval_file, "--json", "--timings"});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(lines(r.out).size(), 1u);
    Json report = parse_json(r.out);
    std::vector<std::string> keys;
    // Members are walked in document order, so comparing the collected list fixes the order of the
    // keys as well as their names.
    for (const auto& [key, value] : report.members) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"passed", "recall_at_limit", "positive_hits", "positive_total",
                                              "negative_failures", "negative_total", "limit", "cases",
                                              "timings_ms"}));
    EXPECT_FALSE(report.find("passed")->boolean);
    // Comparing the number's text also fixes how it is written: "2", not "2.0".
    EXPECT_EQ(report.find("positive_hits")->text, "2");
    EXPECT_EQ(report.find("limit")->text, "5");
    const Json& first = report.find("cases")->items.at(0);
    // The case gave its thread as target_thread_id, but the report uses the session_id form, the
    // same one the second case was written in.
    EXPECT_EQ(wendlow::json::to_json_line(*first.find("target")),
              "{\"source\": \"custom\", \"session_id\": \"alpha\"}");
    const Json& miss = first.find("positives")->items.at(1);
    EXPECT_EQ(miss.find("query")->text, "zzzunrelatedword");
    // A miss is null in JSON, where the text report prints "rank None".
    EXPECT_TRUE(miss.find("hit_rank")->is_null());
    EXPECT_TRUE(miss.find("duration_ms")->is_number());
    EXPECT_EQ(report.find("cases")->items.size(), 2u);
    // Three positive queries and one negative: the negative ones are timed too.
    EXPECT_EQ(report.find("timings_ms")->find("count")->text, "4");

    // Without --timings neither the summary nor the durations appear.
    r = box.run({"--db", db, "eval", eval_file, "--json"});
    report = parse_json(r.out);
    EXPECT_EQ(report.find("timings_ms"), nullptr);
    EXPECT_EQ(report.find("cases")->items.at(0).find("positives")->items.at(0).find("duration_ms"), nullptr);
    // JSON carries 2/3 at full double precision; the rounding to 0.667 belongs to the text report.
    EXPECT_EQ(wendlow::json::to_json_line(*report.find("recall_at_limit")), "0.6666666666666666");
}

TEST_F(EvalBench, EvalTimingsText) {
    auto r = box.run({"--db", db, "eval", eval_file, "--timings"});
    std::vector<std::string> out = lines(r.out);
    ASSERT_GE(out.size(), 5u);
    EXPECT_EQ(out[3].rfind("timings: count=4 p50=", 0), 0u) << out[3];
    EXPECT_EQ(out[5].rfind("  + kubernetes ingress: rank 1, ", 0), 0u) << out[5];
    // The duration differs from run to run, so just the start of the line and its unit are fixed.
    EXPECT_EQ(out[5].substr(out[5].size() - 2), "ms");
}

TEST_F(EvalBench, BenchRunsEveryNonBlankQuery) {
    // A ceiling of 100 seconds keeps a slow machine from failing the test.
    auto r = box.run({"--db", db, "bench", eval_file, "--json", "--max-p95-ms", "100000"});
    EXPECT_EQ(r.status, 0);
    Json report = parse_json(r.out);
    EXPECT_TRUE(report.find("passed")->boolean);
    // The ceiling is given as an integer and written back as a floating-point number.
    EXPECT_EQ(wendlow::json::to_json_line(*report.find("max_p95_ms")), "100000.0");
    EXPECT_EQ(report.find("timings_ms")->find("count")->text, "5");
    const Json& slowest = *report.find("slowest");
    ASSERT_EQ(slowest.items.size(), 5u);
    // Slowest first, each entry against its neighbour. Equal durations are allowed, since two
    // quick queries may measure the same.
    for (std::size_t i = 1; i < slowest.items.size(); ++i)
        EXPECT_GE(slowest.items[i - 1].find("duration_ms")->number,
                  slowest.items[i].find("duration_ms")->number);

    // A ceiling below any possible latency fails, with the full report.
    r = box.run({"--db", db, "bench", eval_file, "--max-p95-ms", "-1"});
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> out = lines(r.out);
    // The verdict, the timings line and one line for each of the five queries.
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out[0], "passed: False");
    EXPECT_EQ(out[1].rfind("timings: count=5 p50=", 0), 0u);
    EXPECT_EQ(out[2].rfind("  ", 0), 0u);
}

TEST_F(EvalBench, BenchKeepsTheTenSlowest) {
    std::string many = "[{\"queries\": [";
    // The separator goes before each item but the first, which keeps the array valid JSON. Twelve
    // queries are two more than the report keeps.
    for (int i = 0; i < 12; ++i) many += std::string(i ? ", " : "") + "\"query " + std::to_string(i) + "\"";
    many += "]}]";
    auto r = box.run({"--db", db, "bench", box.write_file("many.json", many), "--json"});
    Json report = parse_json(r.out);
    // The count and the percentiles cover all twelve runs; the cut to ten applies to the "slowest"
    // list alone.
    EXPECT_EQ(report.find("timings_ms")->find("count")->text, "12");
    EXPECT_EQ(report.find("slowest")->items.size(), 10u);
}

}  // namespace
