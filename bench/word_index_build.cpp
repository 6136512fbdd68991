// Time and size of a full build of the word index on an existing index file
// (which it modifies: run it on a copy).
//
//   word_index_build --db INDEX [--shift N]
//
// Prints wall and CPU seconds of the build and the bytes of its tables; with
// --shift, builds blocks of 2^N row ids instead of the default size.

#include <time.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "sqlite/connection.hpp"
#include "store/message_words.hpp"
#include "store/thread_store_schema.hpp"

namespace {

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    const bool usage_ok = (argc == 3 || (argc == 5 && std::string(argv[3]) == "--shift")) &&
                          std::string(argv[1]) == "--db";
    if (!usage_ok) {
        std::cerr << "usage: word_index_build --db INDEX [--shift N]\n";
        return 2;
    }
    std::optional<int> shift;
    if (argc == 5) shift = std::stoi(argv[4]);
    using namespace wendlow::store;
    using namespace wendlow::sqlite;
    Database db = open_index_database(argv[2]);
    const auto wall_start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    db.exec("BEGIN");
    rebuild_message_words(db, shift);
    db.exec("COMMIT");
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    std::printf("build: %.2f s wall, %.2f s cpu\n", wall, cpu_seconds() - cpu_start);
    Statement sizes(
        db,
        "SELECT name, sum(pgsize) FROM dbstat WHERE name IN ('message_words', 'message_word_lists', "
        "'idx_messages_timestamp', 'message_words_pending', 'message_words_state') GROUP BY name");
    try {
        while (sizes.step())
            std::printf("%s: %lld bytes\n", sizes.text(0).c_str(), static_cast<long long>(sizes.integer(1)));
    } catch (const DatabaseError& e) {
        std::printf("sizes unavailable: %s\n", e.what());
    }
    return 0;
}
