// Latency of the staged session search over a generated index, by query kind,
// with `rg -c` over the raw transcripts for comparison.
//
//   search_latency --db INDEX --queries FILE [--transcripts DIR] [--limit N] [--rounds N] [--verbose 1]
//                  [--source NAME] [--cwd DIR] [--rank staged|relevance]
//                  [--role user|assistant] [--since WHEN] [--until WHEN] [--not-source NAME]
//
// The query file is in the eval-file format; each case's `case_id` names the
// kind of its queries ("phrase ..." cases are grouped as phrases). Every query
// runs once to warm the page cache, then `rounds` times measured. A query
// counts as answered by the fuzzy scan when its results came from it (or when
// it found nothing, having scanned in vain). Both wall-clock and CPU time are
// reported: on a shared machine the CPU time of this single-threaded process
// is the steadier figure. --source and --cwd run every query under that
// filter, as `wendlow search --source/--cwd` does (bench/search_filters_bench.sh
// runs them all); --role, --since, --until and --not-source likewise (a
// --source with commas names several sources).

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/search_command.hpp"
#include "json/json.hpp"
#include "search/ranking.hpp"
#include "search/session_search.hpp"
#include "store/thread_store.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Query {
    std::string kind;
    std::string text;
};

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const double position = std::nearbyint(static_cast<double>(values.size() - 1) * fraction);
    return values[static_cast<std::size_t>(
        std::clamp(position, 0.0, static_cast<double>(values.size() - 1)))];
}

void print_row(const std::string& label, const std::vector<double>& ms) {
    if (ms.empty()) return;
    std::cout << std::left << std::setw(26) << label << std::right << std::setw(6) << ms.size() << std::fixed
              << std::setprecision(2) << std::setw(10) << percentile(ms, 0.5) << std::setw(10)
              << percentile(ms, 0.95) << std::setw(10) << *std::max_element(ms.begin(), ms.end()) << "\n";
}

double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::vector<Query> load_queries(const std::string& path) {
    std::ifstream in(path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const auto cases = wendlow::json::parse_json(buffer.str());
    std::vector<Query> queries;
    for (const auto& c : cases.items) {
        const auto* id = c.find("case_id");
        std::string kind = id && id->is_string() ? id->text : "other";
        if (kind.starts_with("phrase")) kind = "phrases";
        if (const auto* list = c.find("queries")) {
            for (const auto& q : list->items) {
                if (q.is_string()) queries.push_back({kind, q.text});
            }
        }
    }
    return queries;
}

// Single-quoted for a POSIX shell.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\"'\"'") : std::string(1, c);
    return out + "'";
}

double time_rg(const std::string& query, const std::string& dir) {
    std::string command = "rg -c -i -F";
    for (const auto& token : wendlow::search::tokenize_query(query)) command += " -e " + quoted(token);
    command += " " + quoted(dir) + " > /dev/null";
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const auto end = Clock::now();
    (void)status;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::string db_path, queries_path, transcripts, source, cwd, role, since, until, not_source;
    std::int64_t limit = 10;
    wendlow::search::Ranking ranking = wendlow::search::Ranking::Staged;
    int rounds = 3;
    bool verbose = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--db")
            db_path = argv[i + 1];
        else if (flag == "--queries")
            queries_path = argv[i + 1];
        else if (flag == "--transcripts")
            transcripts = argv[i + 1];
        else if (flag == "--rank")
            ranking = wendlow::search::ranking_named(argv[i + 1]).value_or(wendlow::search::Ranking::Staged);
        else if (flag == "--limit")
            limit = std::stoll(argv[i + 1]);
        else if (flag == "--rounds")
            rounds = std::stoi(argv[i + 1]);
        else if (flag == "--source")
            source = argv[i + 1];
        else if (flag == "--cwd")
            cwd = argv[i + 1];
        else if (flag == "--role")
            role = argv[i + 1];
        else if (flag == "--since")
            since = argv[i + 1];
        else if (flag == "--until")
            until = argv[i + 1];
        else if (flag == "--not-source")
            not_source = argv[i + 1];
        else if (flag == "--verbose")
            verbose = std::string(argv[i + 1]) == "1";
    }
    if (db_path.empty() || queries_path.empty()) {
        std::cerr << "usage: search_latency --db INDEX --queries FILE [--transcripts DIR] [--limit N] "
                     "[--rounds N] [--verbose 1] [--source NAME] [--cwd DIR]\n";
        return 2;
    }
    const std::vector<Query> queries = load_queries(queries_path);
    // The filter as the command line makes it.
    wendlow::cli::SearchRequest request;
    if (const auto names = wendlow::cli::source_names(source); !source.empty() && names) {
        if (names->size() == 1) request.source = source;
        if (names->size() > 1) request.sources = *names;
    }
    if (const auto names = wendlow::cli::source_names(not_source); !not_source.empty() && names)
        request.not_sources = *names;
    request.role = role;
    if (!since.empty()) request.since = since;
    if (!until.empty()) request.until = until;
    const wendlow::search::MessageFilter filter =
        wendlow::cli::message_filter(request, wendlow::cli::now_epoch_seconds());
    wendlow::store::ThreadStore store(db_path);
    std::cout << "index: " << db_path << " (" << store.message_count() << " messages), " << queries.size()
              << " queries, limit " << limit << ", " << rounds << " measured round(s)"
              << (source.empty() ? "" : ", source " + source) << (cwd.empty() ? "" : ", cwd " + cwd)
              << (role.empty() ? "" : ", role " + role) << (since.empty() ? "" : ", since " + since)
              << (until.empty() ? "" : ", until " + until)
              << (not_source.empty() ? "" : ", not-source " + not_source) << "\n";

    for (const Query& q : queries)
        wendlow::search::ranked_search_sessions(store, q.text, limit, filter, cwd, ranking);  // warm-up

    std::map<std::string, std::vector<double>> by_kind, cpu_by_kind;
    std::vector<double> full_text, fuzzy, all, cpu_full_text, cpu_fuzzy, cpu_all;
    std::map<std::string, bool> is_fuzzy;
    std::size_t empty = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const Query& q : queries) {
            const double cpu_start = cpu_ms();
            const auto start = Clock::now();
            const auto results =
                wendlow::search::ranked_search_sessions(store, q.text, limit, filter, cwd, ranking);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            const double cpu = cpu_ms() - cpu_start;
            const bool from_fuzzy = !results.empty() && results[0].best_snippets[0].match_type == "fuzzy";
            // A query that found nothing also paid for the whole fuzzy scan.
            const bool scanned = from_fuzzy || results.empty();
            if (round == 0 && results.empty()) ++empty;
            if (verbose) {
                std::cerr << std::fixed << std::setprecision(1) << cpu << " ms cpu, " << ms << " ms wall, "
                          << results.size() << " results"
                          << (results.empty() ? "" : ", first by " + results[0].best_snippets[0].match_type)
                          << ": " << q.text << "\n";
            }
            is_fuzzy[q.text] = scanned;
            by_kind[q.kind].push_back(ms);
            (scanned ? fuzzy : full_text).push_back(ms);
            all.push_back(ms);
            cpu_by_kind[q.kind].push_back(cpu);
            (scanned ? cpu_fuzzy : cpu_full_text).push_back(cpu);
            cpu_all.push_back(cpu);
        }
    }

    for (const bool cpu : {false, true}) {
        std::cout << "\n"
                  << std::left << std::setw(26) << (cpu ? "CPU time (ms)" : "wall time (ms)") << std::right
                  << std::setw(6) << "n" << std::setw(10) << "p50" << std::setw(10) << "p95" << std::setw(10)
                  << "max"
                  << "\n";
        print_row("all", cpu ? cpu_all : all);
        print_row("answered by full text", cpu ? cpu_full_text : full_text);
        print_row("fuzzy scan", cpu ? cpu_fuzzy : fuzzy);
        for (const auto& [kind, ms] : cpu ? cpu_by_kind : by_kind) print_row("  " + kind, ms);
    }
    std::cout << "queries without results: " << empty << "\n";

    if (!transcripts.empty()) {
        // rg over the raw files with the same words, for the fuzzy queries and
        // a few of every other kind.
        std::map<std::string, int> taken;
        std::vector<double> rg_fuzzy, rg_other;
        for (const Query& q : queries) {
            const bool scanned = is_fuzzy[q.text];
            if (!scanned && taken[q.kind]++ >= 5) continue;
            (scanned ? rg_fuzzy : rg_other).push_back(time_rg(q.text, transcripts));
        }
        std::cout << "\nrg -c -i -F over " << transcripts << " (ms)\n";
        print_row("rg, fuzzy-scan queries", rg_fuzzy);
        print_row("rg, other queries", rg_other);
    }
    return 0;
}
