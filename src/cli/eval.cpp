// `eval`: runs every case's queries against the index and reports at which
// rank a target session came back, the recall over the positive queries and
// the negative queries that wrongly found a target.

#include <iostream>
#include <optional>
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

// An empty `hit_rank` means no target was among the results: a miss for a positive query, the
// wanted outcome for a negative one.
struct QueryEntry {
    std::string query;
    std::optional<std::int64_t> hit_rank;
    double duration_ms = 0.0;  // rounded to 3 decimals
};

// `targets` is never empty here, because run_eval drops cases without a usable target before
// building one of these; report_json relies on that when it takes the first.
struct CaseReport {
    std::string case_id;
    std::vector<EvalTarget> targets;
    std::vector<QueryEntry> positives;
    std::vector<QueryEntry> negatives;
};

// `timings_ms` is filled only when timings were asked for, and its presence is what report_json
// and report_text test before showing any duration.
struct EvalReport {
    bool passed = false;
    double recall_at_limit = 0.0;
    std::int64_t positive_hits = 0;
    std::int64_t positive_total = 0;
    std::int64_t negative_failures = 0;
    std::int64_t negative_total = 0;
    std::int64_t limit = 0;
    std::vector<CaseReport> cases;
    std::optional<TimingSummary> timings_ms;
};

// A database failure during a search; the report is abandoned.
struct SearchFailed {
    std::string message;
};

// Runs the cases in file order through one shared lambda, so positive and negative queries are
// searched, timed and ranked alike; only the counting differs. A hit adds to `positive_hits` for a
// positive query and to `negative_failures` for a negative one. Throws SearchFailed on the first
// database error, so no partial report is returned.
EvalReport run_eval(store::ThreadStore& store, const std::vector<Json>& cases, const CliArgs& args) {
    EvalReport report;
    report.limit = args.limit;
    std::vector<double> durations;
    // A rank name that ranking_named does not know falls back to the staged ranking instead of
    // stopping the run.
    const search::Ranking ranking = search::ranking_named(args.rank).value_or(search::Ranking::Staged);
    auto run_query = [&](const std::string& query, const std::vector<EvalTarget>& targets) {
        std::vector<models::SessionResult> results;
        double elapsed = 0.0;
        try {
            // Only the search itself is inside the timed call; finding the target's rank happens
            // afterwards and does not count as latency.
            elapsed = time_millis(
                [&] { results = search::ranked_search_sessions(store, query, args.limit, "", "", ranking); });
        } catch (const sqlite::DatabaseError& error) {
            throw SearchFailed{error.what()};
        }
        // The summary is computed from the unrounded durations, while the entry below keeps a
        // rounded copy for display.
        durations.push_back(elapsed);
        return QueryEntry{query, rank_for_targets(results, targets), round_millis(elapsed)};
    };

    for (const Json& eval_case : cases) {
        std::vector<EvalTarget> targets = eval_case_targets(eval_case);
        // A case without a usable target is left out entirely: its queries are not run and do not
        // enter either total, so it cannot lower the recall.
        if (targets.empty()) continue;
        CaseReport case_report;
        case_report.case_id = eval_case_id(eval_case, targets.front());
        for (const std::string& query : eval_query_texts(eval_case, "queries")) {
            QueryEntry entry = run_query(query, targets);
            ++report.positive_total;
            if (entry.hit_rank) ++report.positive_hits;
            case_report.positives.push_back(std::move(entry));
        }
        for (const std::string& query : eval_query_texts(eval_case, "negative_queries")) {
            QueryEntry entry = run_query(query, targets);
            ++report.negative_total;
            if (entry.hit_rank) ++report.negative_failures;
            case_report.negatives.push_back(std::move(entry));
        }
        // Moved only now, since the label and both query loops above still read `targets`.
        case_report.targets = std::move(targets);
        report.cases.push_back(std::move(case_report));
    }
    // Without positive queries the recall is 0.0 rather than a division by zero, so such a file
    // passes only if the required recall is 0 or less. With 3 hits out of 4 the value is 0.75.
    report.recall_at_limit = report.positive_total == 0 ? 0.0
                                                        : static_cast<double>(report.positive_hits) /
                                                              static_cast<double>(report.positive_total);
    // Both conditions must hold: a recall of 0.75 fails against a minimum of 0.8, and a single
    // negative failure fails the run even at full recall.
    report.passed = report.recall_at_limit >= args.min_recall && report.negative_failures == 0;
    if (args.timings) report.timings_ms = timing_summary(durations);
    return report;
}

Json target_json(const EvalTarget& target) {
    Json object = Json::object();
    object.set("source", Json::string(target.source));
    object.set("session_id", Json::string(target.session_id));
    return object;
}

// `timings` comes from the report as a whole, so `duration_ms` is present in every entry or in
// none. A query without a hit keeps its `hit_rank` key, with null as the value.
Json entries_json(const std::vector<QueryEntry>& entries, bool timings) {
    Json list = Json::array();
    for (const QueryEntry& entry : entries) {
        Json object = Json::object();
        object.set("query", Json::string(entry.query));
        object.set("hit_rank", entry.hit_rank ? Json::integer(*entry.hit_rank) : Json::null());
        if (timings) object.set("duration_ms", Json::number_value(entry.duration_ms));
        list.push(std::move(object));
    }
    return list;
}

// Each case carries its first target alone under `target` and the full list under `targets`, so a
// reader expecting a single target still finds one.
std::string report_json(const EvalReport& report) {
    const bool timings = report.timings_ms.has_value();
    Json object = Json::object();
    object.set("passed", Json::boolean_value(report.passed));
    object.set("recall_at_limit", Json::number_value(report.recall_at_limit));
    object.set("positive_hits", Json::integer(report.positive_hits));
    object.set("positive_total", Json::integer(report.positive_total));
    object.set("negative_failures", Json::integer(report.negative_failures));
    object.set("negative_total", Json::integer(report.negative_total));
    object.set("limit", Json::integer(report.limit));
    Json cases = Json::array();
    for (const CaseReport& case_report : report.cases) {
        Json entry = Json::object();
        entry.set("case_id", Json::string(case_report.case_id));
        entry.set("target", target_json(case_report.targets.front()));
        Json targets = Json::array();
        for (const EvalTarget& target : case_report.targets) targets.push(target_json(target));
        entry.set("targets", std::move(targets));
        entry.set("positives", entries_json(case_report.positives, timings));
        entry.set("negatives", entries_json(case_report.negatives, timings));
        cases.push(std::move(entry));
    }
    object.set("cases", std::move(cases));
    if (timings) object.set("timings_ms", timing_summary_json(*report.timings_ms));
    return json::to_json_line(object) + "\n";
}

std::string rank_text(const std::optional<std::int64_t>& rank) {
    return rank ? std::to_string(*rank) : "None";
}

// Lays out the totals first, then each case with "+" lines for positives and "-" lines for
// negatives. With a limit of 10 and 3 hits out of 4, the recall line reads "recall@10: 3/4 =
// 0.750".
std::string report_text(const EvalReport& report) {
    const bool timings = report.timings_ms.has_value();
    // One decimal is enough for reading: a stored 12.346 is shown as ", 12.3ms". Without timings
    // the suffix is empty and the line ends at the rank.
    auto suffix = [&](const QueryEntry& entry) {
        return timings ? ", " + fixed_decimals(entry.duration_ms, 1) + "ms" : std::string();
    };
    std::string out;
    out += std::string("passed: ") + (report.passed ? "True" : "False") + "\n";
    out += "recall@" + std::to_string(report.limit) + ": " + std::to_string(report.positive_hits) + "/" +
           std::to_string(report.positive_total) + " = " + fixed_decimals(report.recall_at_limit, 3) + "\n";
    out += "negative failures: " + std::to_string(report.negative_failures) + "/" +
           std::to_string(report.negative_total) + "\n";
    if (timings) out += timing_summary_line(*report.timings_ms) + "\n";
    for (const CaseReport& case_report : report.cases) {
        out += "- " + case_report.case_id + "\n";
        for (const QueryEntry& entry : case_report.positives)
            out += "  + " + entry.query + ": rank " + rank_text(entry.hit_rank) + suffix(entry) + "\n";
        for (const QueryEntry& entry : case_report.negatives)
            out += "  - " + entry.query + ": target rank " + rank_text(entry.hit_rank) + suffix(entry) + "\n";
    }
    return out;
}

}  // namespace

// Returns 0 only when the report passed. An unreadable eval file, a failed search and a report
// below the bar all give 1, so a script has to read the output to tell them apart. The cases are
// loaded before the store is opened, so a bad file never touches the index.
int cmd_eval(const CliArgs& args) {
    std::vector<Json> cases;
    try {
        cases = load_eval_cases(args.eval_file);
    } catch (const EvalFileError& error) {
        std::cout << "Could not read eval file: " << error.what() << '\n';
        return 1;
    }
    // Declared outside the block so that it outlives the store, which is closed before anything is
    // printed.
    EvalReport report;
    {
        store::ThreadStore store(args.db);
        try {
            report = run_eval(store, cases, args);
        } catch (const SearchFailed& failure) {
            std::cerr << "Eval search failed: " << failure.message << '\n';
            return 1;
        }
    }
    std::cout << (args.json ? report_json(report) : report_text(report));
    return report.passed ? 0 : 1;
}

}  // namespace wendlow::cli
