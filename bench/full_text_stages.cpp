// Where a search's time goes: each full-text stage of each query run alone,
// with its CPU time, the rows it keeps and how many rows bm25 scored in full,
// beside the floor of any ranking, FTS5 merely listing the matching row ids.
//
//   full_text_stages --db INDEX [--limit N] [--pragma P]... QUERY...
//
// Every stage runs even when the search would have stopped before it; the
// first run of each query warms the page cache and is not shown.

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "search/full_text_rows.hpp"
#include "search/session_search.hpp"
#include "store/thread_store.hpp"

namespace {

double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace wendlow::search;
    std::string db_path;
    std::int64_t limit = 10;
    std::vector<std::string> queries;
    std::vector<std::string> pragmas;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--db" && i + 1 < argc) {
            db_path = argv[++i];
        } else if (arg == "--pragma" && i + 1 < argc) {
            pragmas.push_back(argv[++i]);
        } else if (arg == "--limit" && i + 1 < argc) {
            limit = std::stoll(argv[++i]);
        } else {
            queries.push_back(arg);
        }
    }
    if (db_path.empty() || queries.empty()) {
        std::fprintf(stderr, "usage: full_text_stages --db INDEX [--limit N] QUERY...\n");
        return 2;
    }
    wendlow::store::ThreadStore store(db_path);
    for (const std::string& pragma : pragmas) store.conn().exec("pragma " + pragma);
    const std::int64_t row_limit = std::max<std::int64_t>(100, 30 * limit);
    struct Stage {
        const char* name;
        FtsOperator op;
        PrefixTerms prefix;
    };
    const Stage stages[] = {{"exact", FtsOperator::And, PrefixTerms::No},
                            {"prefix", FtsOperator::And, PrefixTerms::Yes},
                            {"any", FtsOperator::Or, PrefixTerms::No}};
    for (const std::string& query : queries) {
        const std::vector<std::string> tokens = tokenize_query(query);
        std::printf("%s\n", query.c_str());
        for (const Stage& stage : stages) {
            const std::string fts_query = make_fts_query_from_tokens(tokens, stage.op, stage.prefix);
            const std::vector<std::string> or_terms =
                stage.op == FtsOperator::Or ? fts_terms(tokens) : std::vector<std::string>{};
            // The floor: FTS5 listing the matching row ids, with no ranking.
            double listing = 0.0;
            for (int round = 0; round < 2; ++round) {
                wendlow::sqlite::Statement ids(store.conn(),
                                               "select rowid from messages_fts where messages_fts match ?1");
                ids.bind(1, std::string_view(fts_query));
                const double start = cpu_ms();
                while (ids.step()) {
                }
                listing = cpu_ms() - start;
            }
            for (int round = 0; round < 2; ++round) {
                store.conn().exec("begin");
                FullTextReader reader(store.conn(), "", "", 32);
                const double start = cpu_ms();
                const std::size_t kept = reader.rows(fts_query, row_limit, or_terms).size();
                const double spent = cpu_ms() - start;
                store.conn().exec("commit");
                if (round == 1) {
                    std::printf(
                        "  %-7s %9.1f ms cpu  %6zu kept  %9lld scored  (listing the matches: %.1f ms cpu)\n",
                        stage.name, spent, kept, static_cast<long long>(reader.rows_scored()), listing);
                }
            }
        }
    }
    return 0;
}
