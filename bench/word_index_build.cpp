// Time and size of a full build of the word index on an existing index file
// (which it modifies: run it on a copy).
//
//   word_index_build --db INDEX [--shift N]
//
// Prints wall and CPU seconds of the build and the bytes of its tables; with
// --shift, builds blocks of 2^N row ids instead of the default size. On an
// index whose term index must be built afresh, that build runs in the same
// pass over the rows, as in a first refresh.

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "index_build_timing.hpp"
#include "sqlite/connection.hpp"
#include "store/message_words.hpp"
#include "store/thread_store_schema.hpp"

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
    bench::timed_build(db, [&] { rebuild_message_words(db, shift); });
    bench::print_table_sizes(db, "name IN ('message_words', 'message_word_lists', 'idx_messages_timestamp', "
                                 "'message_words_pending', 'message_words_state')");
    return 0;
}
