// The `stats` command: message and session counts per indexed source.

#include <filesystem>
#include <iostream>

#include "cli/commands.hpp"
#include "json/json.hpp"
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
    if (args.json) {
        json::Json sources = json::Json::array();
        std::int64_t messages = 0;
        std::int64_t sessions = 0;
        for (const auto& row : rows) {
            json::Json item = json::Json::object();
            item.set("source", json::Json::string(row.source));
            item.set("messages", json::Json::integer(row.messages));
            item.set("sessions", json::Json::integer(row.threads));
            sources.items.push_back(std::move(item));
            messages += row.messages;
            sessions += row.threads;
        }
        json::Json out = json::Json::object();
        out.set("sources", std::move(sources));
        out.set("messages", json::Json::integer(messages));
        out.set("sessions", json::Json::integer(sessions));
        std::cout << json::to_json_line(out) << "\n";
        return 0;
    }
    if (rows.empty()) {
        std::cout << "No indexed messages.\n";
        return 0;
    }
    // A thread is what every other command calls a session.
    for (const auto& row : rows) {
        std::cout << row.source << ": " << row.messages << " message(s), " << row.threads << " session(s)\n";
    }
    return 0;
}

}  // namespace wendlow::cli
