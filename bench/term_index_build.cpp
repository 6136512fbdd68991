// Time and size of a full build of the term index on an existing index file
// (which it modifies: run it on a copy).
//
//   term_index_build --db INDEX [--min-rows N]
//
// Prints wall and CPU seconds of the build and the bytes of its tables; with
// --min-rows, lists the terms held by at least N rows instead of the default
// share.

#include <time.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "sqlite/connection.hpp"
#include "store/term_index.hpp"
#include "store/thread_store_schema.hpp"

namespace {

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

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
    const auto wall_start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    db.exec("BEGIN");
    rebuild_term_index(db, min_rows);
    db.exec("COMMIT");
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    std::printf("build: %.2f s wall, %.2f s cpu\n", wall, cpu_seconds() - cpu_start);
    Statement counts(db, "SELECT count(*), coalesce(sum(rows), 0) FROM term_index_terms");
    if (counts.step())
        std::printf("terms: %lld, rows listed: %lld\n", static_cast<long long>(counts.integer(0)),
                    static_cast<long long>(counts.integer(1)));
    Statement sizes(db,
                    "SELECT name, sum(pgsize) FROM dbstat WHERE name LIKE 'term_index%' OR name LIKE "
                    "'sqlite_autoindex_term_index%' GROUP BY name");
    try {
        while (sizes.step())
            std::printf("%s: %lld bytes\n", sizes.text(0).c_str(), static_cast<long long>(sizes.integer(1)));
    } catch (const DatabaseError& e) {
        std::printf("sizes unavailable: %s\n", e.what());
    }
    return 0;
}
