// `eval` and `bench` on an empty index: the reports without results and the
// eval-file failures.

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

TEST(EvalBenchEmpty, BenchWithoutQueriesPasses) {
    Sandbox box;
    std::string db = box.path("db/index.sqlite");
    // A case with neither queries nor a target: the file is valid, yet it leaves both commands
    // nothing to run.
    std::string file = box.write_file("eval.json", "[{\"case_id\": \"x\"}]");
    auto r = box.run({"--db", db, "bench", file});
    EXPECT_EQ(r.status, 0);
    // With no samples the timings are zeros rather than an error, and a p95 of 0.0 is within the
    // default ceiling of 250.0 ms, so bench passes where eval below fails.
    EXPECT_EQ(r.out, "passed: True\ntimings: count=0 p50=0.0ms p95=0.0ms max=0.0ms\n");
    r = box.run({"--db", db, "bench", file, "--json"});
    EXPECT_EQ(r.out,
              "{\"passed\": true, \"max_p95_ms\": 250.0, \"timings_ms\": {\"count\": 0, \"p50\": 0.0, "
              "\"p95\": 0.0, "
              "\"max\": 0.0, \"mean\": 0.0}, \"slowest\": []}\n");
    // No positive query at all: recall 0.0, which fails the default minimum.
    r = box.run({"--db", db, "eval", file, "--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "{\"passed\": false, \"recall_at_limit\": 0.0, \"positive_hits\": 0, \"positive_total\": 0, "
              "\"negative_failures\": 0, \"negative_total\": 0, \"limit\": 5, \"cases\": []}\n");
}

TEST(EvalBenchEmpty, UnusableEvalFilesStopBeforeTheIndexIsOpened) {
    Sandbox box;
    std::string db = box.path("db/index.sqlite");
    // A broken profile file does not concern these commands.
    box.write_file(box.default_config(), "{broken");
    struct Case {
        std::string file;
        // The part after the common "Could not read eval file: ". For an array that is not there
        // it has no path in front, while the other rows begin with the file's path.
        std::string message;
    };
    // In the last row the byte E9 opens a three-byte sequence in UTF-8, but a plain quote follows
    // it, so the text is rejected as UTF-8 before its JSON matters.
    const Case cases[] = {
        {box.write_file("object.json", "{\"queries\": [\"x\"]}"), "Eval file must contain a JSON array"},
        {box.path("missing.json"), box.path("missing.json") + ": No such file or directory"},
        {box.write_file("latin1.json", "[\"caf\xe9\"]"), box.path("latin1.json") + ": not valid UTF-8 text"},
    };
    for (const char* command : {"eval", "bench"}) {
        for (const Case& c : cases) {
            auto r = box.run({"--db", db, command, c.file});
            EXPECT_EQ(r.status, 1) << command << " " << c.file;
            // The message goes to standard output, and standard error stays empty.
            EXPECT_EQ(r.out, "Could not read eval file: " + c.message + "\n");
            EXPECT_EQ(r.err, "");
        }
        auto r = box.run({"--db", db, command, box.write_file("syntax.json", "[1,")});
        EXPECT_EQ(r.status, 1);
        // Compared as a prefix, so whatever the parser adds after the line number is left open.
        EXPECT_EQ(r.out.rfind(
                      "Could not read eval file: " + box.path("syntax.json") + ": invalid JSON at line 1", 0),
                  0u)
            << r.out;
    }
    // After all the failed runs the database still does not exist, which shows that the eval file
    // is read before the index is opened.
    EXPECT_FALSE(std::filesystem::exists(db));
}

}  // namespace
