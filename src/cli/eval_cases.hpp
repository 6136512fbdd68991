#pragma once
// The eval file shared by `eval` and `bench`: a JSON array of cases, each
// naming the session(s) its queries should find and queries that must not
// find them; plus the timing summary both commands report.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "models/session_result.hpp"

namespace wendlow::cli {

// An eval file that cannot be used; what() is the description shown after
// "Could not read eval file: ".
struct EvalFileError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

struct EvalTarget {
    std::string source;
    std::string session_id;
    bool operator==(const EvalTarget&) const = default;
};

// The object elements of the file's top-level array, in order. Throws
// EvalFileError when the file cannot be read, is not UTF-8 or JSON, or its
// top level is not an array.
std::vector<json::Json> load_eval_cases(const std::string& path);

// (source, session id) of one target object: `session_id`, else `thread_id`.
// Parts that are missing come back empty.
EvalTarget eval_target_tuple(const json::Json& target);

// The targets of a case: the usable entries of `targets` when it is an array;
// otherwise the one target that `target`, `source` and `target_thread_id`
// make up, if both its parts are there.
std::vector<EvalTarget> eval_case_targets(const json::Json& eval_case);

// The case's label: its `case_id`, else "{source}:{session_id}" of the first target.
std::string eval_case_id(const json::Json& eval_case, const EvalTarget& first_target);

// The texts of one query list (`queries` or `negative_queries`), as written;
// non-text scalars in their text form. Missing or malformed lists give none.
std::vector<std::string> eval_query_texts(const json::Json& eval_case, const char* key);

// Every query of every case for `bench`: positives then negatives, case by
// case, without texts that are empty or only whitespace.
std::vector<std::string> eval_queries(const std::vector<json::Json>& cases);

// The 1-based position of the first result that is one of the targets.
std::optional<std::int64_t> rank_for_targets(const std::vector<models::SessionResult>& results,
                                             const std::vector<EvalTarget>& targets);

struct TimingSummary {
    std::int64_t count = 0;
    double p50 = 0.0;
    double p95 = 0.0;
    double max = 0.0;
    double mean = 0.0;
};

// The value at position round_half_even((count - 1) * fraction), clamped; no
// interpolation. 0.0 for an empty list. `sorted` is ascending.
double percentile(const std::vector<double>& sorted, double fraction);

TimingSummary timing_summary(std::vector<double> durations);

// A duration rounded to 3 decimals the way its decimal text would be.
double round_millis(double value);

// Text of a number with a fixed count of decimals ("%.1f").
std::string fixed_decimals(double value, int decimals);

// The summary as a JSON object: count, p50, p95, max, mean.
json::Json timing_summary_json(const TimingSummary& summary);

// "timings: count=N p50=X.Xms p95=X.Xms max=X.Xms"
std::string timing_summary_line(const TimingSummary& summary);

// Milliseconds elapsed while `search` runs, on a monotonic clock, so that
// clock adjustments never show up as latency.
template <typename Search>
double time_millis(Search&& search) {
    const auto start = std::chrono::steady_clock::now();
    search();
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(stop - start).count();
}

}  // namespace wendlow::cli
