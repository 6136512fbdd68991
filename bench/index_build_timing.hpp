#pragma once
// What the index-build benchmarks share: one build timed in its own
// transaction, and the sizes of the tables it wrote.

#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "sqlite/connection.hpp"

namespace bench {

inline double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs `build` inside one transaction and prints its wall and CPU seconds.
template <typename Build>
void timed_build(wendlow::sqlite::Database& db, Build build) {
    const auto wall_start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    db.exec("BEGIN");
    build();
    db.exec("COMMIT");
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    std::printf("build: %.2f s wall, %.2f s cpu\n", wall, cpu_seconds() - cpu_start);
}

// Prints the bytes of every table or index that `where` (a condition on
// dbstat's name) selects.
inline void print_table_sizes(wendlow::sqlite::Database& db, const std::string& where) {
    try {
        wendlow::sqlite::Statement sizes(db, "SELECT name, sum(pgsize) FROM dbstat WHERE " + where + " GROUP BY name");
        while (sizes.step())
            std::printf("%s: %lld bytes\n", sizes.text(0).c_str(), static_cast<long long>(sizes.integer(1)));
    } catch (const wendlow::sqlite::DatabaseError& e) {
        std::printf("sizes unavailable: %s\n", e.what());
    }
}

}  // namespace bench
