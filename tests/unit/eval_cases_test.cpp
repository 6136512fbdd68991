/*
 * Checks the eval helpers on small literal inputs: percentile and timing arithmetic, how a case's
 * JSON yields targets, an id and queries, how results are ranked against those targets, and how a
 * case file loads or fails. The tests share no state, and only the loading test touches the disk,
 * through a temporary directory. Doubles are compared with exact equality, so a change in rounding
 * or tie handling shows up as a failure.
 */
#include "cli/eval_cases.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/temp_dir.hpp"

namespace {

using wendlow::cli::EvalTarget;
using wendlow::json::Json;
using wendlow::json::parse_json;

// Index i holds i + 1, so the value a percentile returns tells which index it picked: 3.0 means
// index 2.
std::vector<double> ascending(std::size_t count) {
    std::vector<double> values;
    for (std::size_t i = 1; i <= count; ++i) values.push_back(static_cast<double>(i));
    return values;
}

TEST(Percentile, NearestRankWithTiesToEven) {
    using wendlow::cli::percentile;
    EXPECT_EQ(percentile({}, 0.5), 0.0);
    EXPECT_EQ(percentile({7.0}, 0.95), 7.0);
    // The index is p * (count - 1), rounded with ties to even: 0.5 * 5 = 2.5 goes to 2, which
    // holds 3.0.
    EXPECT_EQ(percentile(ascending(6), 0.5), 3.0);     // 2.5 -> 2
    EXPECT_EQ(percentile(ascending(2), 0.5), 1.0);     // 0.5 -> 0
    EXPECT_EQ(percentile(ascending(4), 0.5), 3.0);     // 1.5 -> 2
    EXPECT_EQ(percentile(ascending(31), 0.95), 29.0);  // 28.5 -> 28
    EXPECT_EQ(percentile(ascending(11), 0.95), 11.0);  // 9.5 -> 10
    // Unclamped, 1.5 * 2 would give index 3, one past the end of three values.
    EXPECT_EQ(percentile(ascending(3), 1.5), 3.0);     // clamped
}

TEST(TimingSummary, SortsAndAverages) {
    // The input is out of order on purpose. Sorted, p50 takes index 1.5 -> 2 and p95 takes 2.85 ->
    // 3, while the mean is 10 / 4.
    auto summary = wendlow::cli::timing_summary({4.0, 1.0, 3.0, 2.0});
    EXPECT_EQ(summary.count, 4);
    EXPECT_EQ(summary.p50, 3.0);
    EXPECT_EQ(summary.p95, 4.0);
    EXPECT_EQ(summary.max, 4.0);
    EXPECT_EQ(summary.mean, 2.5);
    // Without samples every figure must be 0, since a mean of 0 / 0 would be NaN, which JSON
    // cannot express.
    auto empty = wendlow::cli::timing_summary({});
    EXPECT_EQ(empty.count, 0);
    EXPECT_EQ(wendlow::cli::timing_summary_line(empty), "timings: count=0 p50=0.0ms p95=0.0ms max=0.0ms");
    EXPECT_EQ(wendlow::json::to_json_line(wendlow::cli::timing_summary_json(empty)),
              "{\"count\": 0, \"p50\": 0.0, \"p95\": 0.0, \"max\": 0.0, \"mean\": 0.0}");
}

TEST(TimingSummary, RoundingToMillis) {
    EXPECT_EQ(wendlow::cli::round_millis(1.23456), 1.235);
    EXPECT_EQ(wendlow::cli::round_millis(0.0004), 0.0);
    // The stored binary value decides, not the decimal text it was written as.
    EXPECT_EQ(wendlow::cli::round_millis(1.0005), 1.0);
    // The double nearest 2.0005 lies just above the halfway point and the one nearest 1.0005 just
    // below, so they round in opposite directions.
    EXPECT_EQ(wendlow::cli::round_millis(2.0005), 2.001);
    // 0.25 is exact in binary, so this is a true tie and goes to the even digit.
    EXPECT_EQ(wendlow::cli::fixed_decimals(0.25, 1), "0.2");
    EXPECT_EQ(wendlow::cli::fixed_decimals(0.9, 3), "0.900");
}

TEST(EvalTargets, WhichKeysMakeATarget) {
    struct Case {
        const char* json;
        std::vector<EvalTarget> targets;
    };
    // An empty session_id gives way to thread_id, and a target without a source borrows the case's
    // own. Zero counts as no id, yet 42 becomes the text "42". Without both a source and an id
    // there is no target.
    const Case cases[] = {
        {R"({"targets": [{"source": "codex", "session_id": "s1"}, {"source": "claude", "thread_id": "t2"}]})",
         {{"codex", "s1"}, {"claude", "t2"}}},
        {R"({"targets": [{"source": "codex", "session_id": "", "thread_id": "t"}]})", {{"codex", "t"}}},
        // A targets array decides alone, even when nothing usable is left in it.
        {R"({"targets": [{"source": "codex"}, 5], "target": {"source": "a", "session_id": "b"}})", {}},
        {R"({"targets": {"source": "a"}, "target": {"source": "a", "session_id": "b"}})", {{"a", "b"}}},
        {R"({"source": "pi", "target_thread_id": "t9"})", {{"pi", "t9"}}},
        {R"({"target": {"thread_id": "t"}, "source": "omp"})", {{"omp", "t"}}},
        {R"({"target": {"source": "x", "session_id": 0}, "target_thread_id": "fallback"})",
         {{"x", "fallback"}}},
        {R"({"target": {"source": "x", "session_id": 42}})", {{"x", "42"}}},
        {R"({"target": "codex:s1"})", {}},
        {R"({"source": "codex"})", {}},
        {R"({"source": false, "target_thread_id": "t"})", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wendlow::cli::eval_case_targets(parse_json(c.json)), c.targets) << c.json;
}

TEST(EvalTargets, CaseIdDefaultsToTheFirstTarget) {
    Json with_id = parse_json(R"({"case_id": "mine"})");
    // An empty case_id counts as absent, so the id is built as source:id from the target.
    Json without = parse_json(R"({"case_id": ""})");
    EXPECT_EQ(wendlow::cli::eval_case_id(with_id, {"pi", "t"}), "mine");
    EXPECT_EQ(wendlow::cli::eval_case_id(without, {"pi", "t"}), "pi:t");
    EXPECT_EQ(wendlow::cli::eval_case_id(parse_json(R"({"case_id": 7})"), {"pi", "t"}), "7");
}

TEST(EvalQueries, BenchListSkipsBlanksButKeepsCasesWithoutTargets) {
    std::vector<Json> cases = {
        parse_json(R"({"queries": ["a", " ", ""], "negative_queries": ["n"]})"),
        parse_json(R"({"queries": "not a list", "negative_queries": [3, null, {"x": 1}, "z"]})"),
        parse_json(R"({"source": "codex", "target_thread_id": "t", "queries": ["b\u3000", "\u3000"]})"),
    };
    EXPECT_EQ(wendlow::cli::eval_queries(cases), (std::vector<std::string>{"a", "n", "3", "z", "b\u3000"}));
    // eval itself keeps blank queries: they are searched and miss.
    EXPECT_EQ(wendlow::cli::eval_query_texts(cases[0], "queries"), (std::vector<std::string>{"a", " ", ""}));
}

TEST(EvalRank, FirstResultMatchingAnyTarget) {
    std::vector<wendlow::models::SessionResult> results(3);
    results[0].source = "codex";
    results[0].session_id = "x";
    results[1].source = "claude";
    results[1].session_id = "s";
    results[2].source = "codex";
    results[2].session_id = "s";
    // Ranks start at 1. The second result shares the session id but not the source, so the third
    // is the first match.
    EXPECT_EQ(wendlow::cli::rank_for_targets(results, {{"codex", "s"}}), 3);
    // The order of the results decides, not the order of the targets.
    EXPECT_EQ(wendlow::cli::rank_for_targets(results, {{"codex", "s"}, {"claude", "s"}}), 2);
    EXPECT_EQ(wendlow::cli::rank_for_targets(results, {{"codex", "S"}}), std::nullopt);
    EXPECT_EQ(wendlow::cli::rank_for_targets({}, {{"codex", "s"}}), std::nullopt);
}

TEST(EvalFile, ReadingFailures) {
    wendlow::testing::TempDir dir;
    // Returns the message of the expected error type; a file that loads by mistake gives
    // "(loaded)" and fails the comparison.
    auto error_of = [](const std::string& path) -> std::string {
        try {
            wendlow::cli::load_eval_cases(path);
        } catch (const wendlow::cli::EvalFileError& error) {
            return error.what();
        }
        return "(loaded)";
    };
    EXPECT_EQ(error_of(dir.write("obj.json", "{\"queries\": []}")), "Eval file must contain a JSON array");
    EXPECT_EQ(error_of(dir.path("missing.json")), dir.path("missing.json") + ": No such file or directory");
    EXPECT_EQ(error_of(dir.write("bad.json", "[\xff]")), dir.path("bad.json") + ": not valid UTF-8 text");
    std::string syntax = error_of(dir.write("syntax.json", "[\n  {,\n]"));
    EXPECT_EQ(syntax.rfind(dir.path("syntax.json") + ": invalid JSON at line 2, column 4: ", 0), 0u)
        << syntax;

    auto cases = wendlow::cli::load_eval_cases(
        dir.write("ok.json", R"([1, {"case_id": "a"}, null, {"case_id": "b"}])"));
    // Elements that are not objects are dropped and the rest keep their order. The assertion
    // guards the indexing below.
    ASSERT_EQ(cases.size(), 2u);
    EXPECT_EQ(cases[1].find("case_id")->text, "b");
}

}  // namespace
