// The `stats` command: message and thread counts per indexed source.

#include <filesystem>
#include <iostream>

#include "cli/commands.hpp"
#include "store/thread_store.hpp"

namespace wendlow::cli {

int cmd_stats(const CliArgs& args) {
    std::vector<store::SourceCountRow> rows;
    try {
        store::ThreadStore store(args.db);
        rows = store.stats();
    } catch (const sqlite::DatabaseError& e) {
        // The store names the path and the reason ("Could not open index database ...").
        std::cerr << e.what() << "\n";
        return 1;
    } catch (const std::filesystem::filesystem_error& e) {
        std::cerr << "Could not open index database " << args.db << ": " << e.code().message() << "\n";
        return 1;
    }
    if (rows.empty()) {
        std::cout << "No indexed messages.\n";
        return 0;
    }
    for (const auto& row : rows) {
        std::cout << row.source << ": " << row.messages << " message(s), " << row.threads << " thread(s)\n";
    }
    return 0;
}

}  // namespace wendlow::cli
