// Time and size of a full build of the term index on an existing index file
// (which it modifies: run it on a copy).
//
//   term_index_build --db INDEX [--min-rows N]
//
// Prints wall and CPU seconds of the build and the bytes of its tables; with
// --min-rows, lists the terms held by at least N rows instead of the default
// share.

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "index_build_timing.hpp"
#include "sqlite/connection.hpp"
#include "store/term_index.hpp"
#include "store/thread_store_schema.hpp"

int main(int argc, char** argv) {
    const bool usage_ok = (argc == 3 || (argc == 5 && std::string(argv[3]) == "--min-rows")) &&
                          std::string(argv[1]) == "--db";
    if (!usage_ok) {
        std::cerr << "usage: term_index_build --db INDEX [--min-rows N]\n";
        return 2;
    }
    std::optional<std::int64_t> min_rows;
    if (argc == 5) min_rows = std::stoll(argv[4]);
    using namespace wendlow::store;
    using namespace wendlow::sqlite;
    Database db = open_index_database(argv[2]);
    bench::timed_build(db, [&] { rebuild_term_index(db, min_rows); });
    Statement counts(db, "SELECT count(*), coalesce(sum(rows), 0) FROM term_index_terms");
    if (counts.step())
        std::printf("terms: %lld, rows listed: %lld\n", static_cast<long long>(counts.integer(0)),
                    static_cast<long long>(counts.integer(1)));
    bench::print_table_sizes(db, "name LIKE 'term_index%' OR name LIKE 'sqlite_autoindex_term_index%'");
    return 0;
}
