// `bench`: times one search per query of an eval file and passes when the
// 95th-percentile latency stays under a ceiling.

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/eval_cases.hpp"
#include "json/json.hpp"
#include "search/ranking.hpp"
#include "search/session_search.hpp"
#include "store/thread_store.hpp"

namespace wendlow::cli {

namespace {

using json::Json;

// Caps only the list of slowest queries in both report forms; the percentiles still cover every
// timed query.
constexpr std::size_t SLOWEST_COUNT = 10;

struct TimedQuery {
    std::string query;
    double duration_ms = 0.0;  // rounded to 3 decimals
};

// Built by summarize and printed by report_json or report_text; `passed` also decides the exit
// code of cmd_bench.
struct BenchReport {
    bool passed = false;
    double max_p95_ms = 0.0;
    TimingSummary timings_ms;
    std::vector<TimedQuery> slowest;
};

// The durations are copied out before the list is sorted and cut, so the summary rests on the full
// set: with 25 timed queries the percentiles cover 25 while `slowest` keeps 10.
BenchReport summarize(std::vector<TimedQuery> timed, double max_p95_ms) {
    BenchReport report;
    report.max_p95_ms = max_p95_ms;
    std::vector<double> durations;
    durations.reserve(timed.size());
    for (const TimedQuery& entry : timed) durations.push_back(entry.duration_ms);
    report.timings_ms = timing_summary(std::move(durations));
    // A p95 equal to the ceiling passes: 250.0 against 250.0 is true.
    report.passed = report.timings_ms.p95 <= max_p95_ms;
    // Stable, so equal durations keep the order of the query list.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const TimedQuery& a, const TimedQuery& b) { return a.duration_ms > b.duration_ms; });
    // The size check matters because resize would otherwise pad a shorter list with empty entries.
    if (timed.size() > SLOWEST_COUNT) timed.resize(SLOWEST_COUNT);
    report.slowest = std::move(timed);
    return report;
}

std::string report_json(const BenchReport& report) {
    Json object = Json::object();
    object.set("passed", Json::boolean_value(report.passed));
    object.set("max_p95_ms", Json::number_value(report.max_p95_ms));
    object.set("timings_ms", timing_summary_json(report.timings_ms));
    Json slowest = Json::array();
    for (const TimedQuery& entry : report.slowest) {
        Json item = Json::object();
        item.set("query", Json::string(entry.query));
        item.set("duration_ms", Json::number_value(entry.duration_ms));
        slowest.push(std::move(item));
    }
    object.set("slowest", std::move(slowest));
    return json::to_json_line(object) + "\n";
}

// Shows one decimal per query where the JSON form keeps the rounded value of three decimals.
std::string report_text(const BenchReport& report) {
    std::string out = std::string("passed: ") + (report.passed ? "True" : "False") + "\n";
    out += timing_summary_line(report.timings_ms) + "\n";
    for (const TimedQuery& entry : report.slowest)
        out += "  " + fixed_decimals(entry.duration_ms, 1) + "ms " + entry.query + "\n";
    return out;
}

}  // namespace

// Returns 0 only when the ceiling is kept; an unreadable eval file, a database error during a
// search and a p95 above the ceiling all return 1.
int cmd_bench(const CliArgs& args) {
    std::vector<std::string> queries;
    try {
        queries = eval_queries(load_eval_cases(args.eval_file));
    } catch (const EvalFileError& error) {
        std::cout << "Could not read eval file: " << error.what() << '\n';
        return 1;
    }
    std::vector<TimedQuery> timed;
    timed.reserve(queries.size());
    {
        // Opened once and before the clock starts, so no duration includes opening the store; the
        // enclosing block destroys it before the report is built.
        store::ThreadStore store(args.db);
        // A rank name that ranking_named does not know falls back to Staged.
        const search::Ranking ranking = search::ranking_named(args.rank).value_or(search::Ranking::Staged);
        try {
            for (std::string& query : queries) {
                // The search result is dropped, since only the elapsed time counts.
                double elapsed = time_millis(
                    [&] { search::ranked_search_sessions(store, query, args.limit, "", "", ranking); });
                // The query may be moved only here, after the timed search has used it by
                // reference.
                timed.push_back({std::move(query), round_millis(elapsed)});
            }
        } catch (const sqlite::DatabaseError& error) {
            // One failing search ends the run, and the timings gathered so far are not reported.
            std::cerr << "Bench search failed: " << error.what() << '\n';
            return 1;
        }
    }
    BenchReport report = summarize(std::move(timed), args.max_p95_ms);
    std::cout << (args.json ? report_json(report) : report_text(report));
    return report.passed ? 0 : 1;
}

}  // namespace wendlow::cli
