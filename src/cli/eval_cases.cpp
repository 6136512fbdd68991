/*
 * Turns an eval file into targets and query texts, and supplies the ranking and timing arithmetic
 * for their results. Only a file that cannot be read, is not valid UTF-8 or JSON, or is not an
 * array raises EvalFileError. Below that level, entries of the wrong shape are skipped in silence,
 * and callers see shorter or empty lists.
 */
#include "cli/eval_cases.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extract/value_rules.hpp"
#include "json/value_rules.hpp"
#include "paths/regular_file.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::cli {

using json::Json;

namespace {

std::string read_file(const std::string& path) {
    int error = 0;
    std::optional<std::string> bytes = paths::read_whole_file(path, error);
    if (!bytes) throw EvalFileError(path + ": " + std::strerror(error));
    // The explicit move is needed: `*bytes` is not itself a local variable, so a plain return
    // would copy the whole file.
    return std::move(*bytes);
}

// Text of an identifier unless it is missing (absent, null, "", 0, false, []
// or {}); numbers count by their decimal text.
std::string id_text(const Json* value) {
    if (json::is_blank(value)) return {};
    return json::text_form(*value);
}

// Returns null both for an absent key and for a value that is no object, so callers need one check
// only.
const Json* member(const Json& object, const char* name) {
    return object.is_object() ? object.find(name) : nullptr;
}

}  // namespace

std::vector<Json> load_eval_cases(const std::string& path) {
    std::string bytes = read_file(path);
    // Checked before parsing, so bad bytes are reported as an encoding problem and not as a syntax
    // error.
    if (!unicode::is_valid_utf8(bytes)) throw EvalFileError(path + ": not valid UTF-8 text");
    Json document;
    try {
        document = json::parse_json(bytes);
    } catch (const json::JsonSyntaxError& error) {
        throw EvalFileError(path + ": invalid JSON at line " + std::to_string(error.line) + ", column " +
                            std::to_string(error.column) + ": " + error.what());
    }
    if (!document.is_array()) throw EvalFileError("Eval file must contain a JSON array");
    std::vector<Json> cases;
    // Elements that are no objects are dropped without an error: `[{}, 3]` gives one case and `[]`
    // gives none.
    for (Json& element : document.items)
        if (element.is_object()) cases.push_back(std::move(element));
    return cases;
}

// Does not check its result: either part may be empty, and the callers decide whether to fill it
// in or drop the pair.
EvalTarget eval_target_tuple(const Json& target) {
    EvalTarget pair;
    pair.source = id_text(member(target, "source"));
    pair.session_id = id_text(member(target, "session_id"));
    if (pair.session_id.empty()) pair.session_id = id_text(member(target, "thread_id"));
    return pair;
}

// A `targets` array takes precedence over the single form. In the single form each part falls back
// on its own: a `target` with only source "a", beside a `target_thread_id` of 7, gives the pair a
// and 7.
std::vector<EvalTarget> eval_case_targets(const Json& eval_case) {
    std::vector<EvalTarget> targets;
    const Json* list = member(eval_case, "targets");
    if (list != nullptr && list->is_array()) {
        for (const Json& entry : list->items) {
            if (!entry.is_object()) continue;
            EvalTarget pair = eval_target_tuple(entry);
            if (!pair.source.empty() && !pair.session_id.empty()) targets.push_back(std::move(pair));
        }
        // Returns even when no entry was usable, so the single-target keys are not consulted once
        // an array is given.
        return targets;
    }
    const Json* target = member(eval_case, "target");
    static const Json EMPTY = Json::object();
    const Json& object = (target != nullptr && target->is_object()) ? *target : EMPTY;
    EvalTarget pair = eval_target_tuple(object);
    if (pair.source.empty()) pair.source = id_text(member(eval_case, "source"));
    if (pair.session_id.empty()) pair.session_id = id_text(member(eval_case, "target_thread_id"));
    if (!pair.source.empty() && !pair.session_id.empty()) targets.push_back(std::move(pair));
    return targets;
}

// The fallback joins the first target's parts, as in "a:7"; two unnamed cases that share a first
// target get the same id.
std::string eval_case_id(const Json& eval_case, const EvalTarget& first_target) {
    std::string id = id_text(member(eval_case, "case_id"));
    if (!id.empty()) return id;
    return first_target.source + ":" + first_target.session_id;
}

// A missing key or a value that is no array means no queries. The number 42 becomes the query
// "42", and empty strings are kept here.
std::vector<std::string> eval_query_texts(const Json& eval_case, const char* key) {
    std::vector<std::string> texts;
    const Json* list = member(eval_case, key);
    if (list == nullptr || !list->is_array()) return texts;
    for (const Json& query : list->items) {
        // Only scalars can be a query; null, arrays and objects are no text.
        if (query.is_null() || query.is_array() || query.is_object()) continue;
        texts.push_back(json::text_form(query));
    }
    return texts;
}

// Unlike eval_query_texts, this drops blank queries. Duplicates stay, and each case's positive
// queries come before its negative ones.
std::vector<std::string> eval_queries(const std::vector<Json>& cases) {
    std::vector<std::string> queries;
    for (const Json& eval_case : cases)
        for (const char* key : {"queries", "negative_queries"})
            for (std::string& text : eval_query_texts(eval_case, key))
                if (!unicode::trim_unicode_whitespace(text).empty()) queries.push_back(std::move(text));
    return queries;
}

// Results form the outer loop, so the best-placed match wins whichever target it belongs to. A
// first match at index 2 gives rank 3.
std::optional<std::int64_t> rank_for_targets(const std::vector<models::SessionResult>& results,
                                             const std::vector<EvalTarget>& targets) {
    for (std::size_t i = 0; i < results.size(); ++i)
        for (const EvalTarget& target : targets)
            if (results[i].source == target.source && results[i].session_id == target.session_id)
                return static_cast<std::int64_t>(i + 1);
    return std::nullopt;
}

// Expects ascending values and picks an existing one without interpolating. For four values the
// median position is 1.5, which rounds to 2, the third value; for six it is 2.5, which also rounds
// to 2.
double percentile(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) return 0.0;
    const double last = static_cast<double>(sorted.size() - 1);
    // nearbyint rounds halves to even in the default rounding mode.
    double position = std::nearbyint(last * fraction);
    position = std::clamp(position, 0.0, last);
    return sorted[static_cast<std::size_t>(position)];
}

// Takes the list by value because it sorts it; the caller's order is left alone.
TimingSummary timing_summary(std::vector<double> durations) {
    TimingSummary summary;
    if (durations.empty()) return summary;
    std::sort(durations.begin(), durations.end());
    summary.count = static_cast<std::int64_t>(durations.size());
    summary.p50 = percentile(durations, 0.5);
    summary.p95 = percentile(durations, 0.95);
    summary.max = durations.back();
    double sum = 0.0;
    for (double value : durations) sum += value;
    summary.mean = sum / static_cast<double>(durations.size());
    return summary;
}

double round_millis(double value) {
    // printf rounds the exact binary value correctly, so the result is the
    // double nearest to the decimal a reader would expect.
    char text[400];
    std::snprintf(text, sizeof text, "%.3f", value);
    // Both calls follow the same locale's decimal point, so the text reads back as written.
    return std::strtod(text, nullptr);
}

std::string fixed_decimals(double value, int decimals) {
    // The largest double has 309 digits before the point, so the one or three decimals used here
    // fit; snprintf would cut off a longer text.
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

Json timing_summary_json(const TimingSummary& summary) {
    Json object = Json::object();
    object.set("count", Json::integer(summary.count));
    object.set("p50", Json::number_value(summary.p50));
    object.set("p95", Json::number_value(summary.p95));
    object.set("max", Json::number_value(summary.max));
    object.set("mean", Json::number_value(summary.mean));
    return object;
}

// Leaves out the mean, which only the JSON form carries.
std::string timing_summary_line(const TimingSummary& summary) {
    return "timings: count=" + std::to_string(summary.count) + " p50=" + fixed_decimals(summary.p50, 1) +
           "ms p95=" + fixed_decimals(summary.p95, 1) + "ms max=" + fixed_decimals(summary.max, 1) + "ms";
}

}  // namespace wendlow::cli
