#pragma once
// The parsed command line: one record with a field for every argument of every
// command. Paths are kept in normalized form, as typed otherwise.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wendlow::cli {

struct CliArgs {
    std::string command;          // "sources", "refresh", "index", ...
    std::string sources_command;  // "add", "remove" or empty
    std::string db;               // --db, default DEFAULT_DB
    std::string config;           // --config, default DEFAULT_CONFIG

    std::string home;  // --home, default the user's home directory
    bool json = false;

    // sources add / remove
    std::string name;
    std::vector<std::string> path;
    std::string format = "jsonl";
    std::string session_key = "sessionId";
    std::string message_key = "uuid";
    std::string role_key = "message.role";
    std::string text_key = "message.content";
    std::string timestamp_key = "timestamp";
    std::string cwd_key = "cwd";
    std::string title_key = "title";
    std::string resume_template;

    // refresh / index / start: --source is repeatable there (absent when not given)
    std::optional<std::vector<std::string>> sources;
    bool all = false;
    std::vector<std::string> include;
    std::optional<std::int64_t> limit_files;
    bool reset = false;
    bool force = false;
    std::optional<double> days;

    // search / brief / resume: --source names one source
    std::optional<std::string> source;
    std::vector<std::string> query;  // the query words, in order
    std::optional<std::string> cwd;
    std::int64_t limit = 10;  // search 10, eval/bench 5
    bool no_bootstrap = false;
    bool fresh = false;

    // brief / resume
    std::string result_id;

    // eval / bench
    std::string eval_file;
    double min_recall = 0.9;
    bool timings = false;
    double max_p95_ms = 250.0;
};

}  // namespace wendlow::cli
