#pragma once
// The parsed command line: one record with a field for every argument of every
// command. Paths are kept in normalized form, as typed otherwise.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "profiles/source_profile.hpp"

namespace wendlow::cli {

struct CliArgs {
    std::string command;          // "sources", "refresh", "index", ...
    std::string sources_command;  // "add", "remove" or empty
    std::string db;               // --db, default default_db_path() at start
    std::string config;           // --config, default default_config_path() at start
    std::string color = "auto";   // --color: always, never or auto (colour on a terminal)

    std::string home;  // --home, default the user's home directory
    bool json = false;

    // sources add / remove: the profile's name (its positional argument), and
    // for add the whole profile, --path values in `paths`; the options'
    // defaults are the profile's own.
    profiles::SourceProfile profile;

    // refresh / index / start: --source is repeatable there (absent when not given)
    std::optional<std::vector<std::string>> sources;
    bool all = false;
    std::vector<std::string> include;
    std::optional<std::int64_t> limit_files;
    bool reset = false;
    bool force = false;
    std::optional<double> days;
    bool prune = false;  // remove what the index holds of files that are gone

    // sources remove: also remove the profile's messages from the index
    bool purge = false;

    // search / brief / resume: --source names one source
    std::optional<std::string> source;
    // search / pick: --source may name several (comma or repeated), and
    // --not-source leaves some out; --role and the window --since / --until
    // as given (already checked)
    std::vector<std::string> source_names;
    std::vector<std::string> not_source_names;
    std::string role;
    std::optional<std::string> since;
    std::optional<std::string> until;
    std::vector<std::string> query;  // the query words, in order
    std::optional<std::string> cwd;
    std::int64_t limit = 10;  // search 10, eval/bench 5
    bool no_bootstrap = false;
    bool fresh = false;
    std::string rank = "staged";  // search / pick / eval / bench: --rank

    // pick
    bool here = false;
    bool print = false;

    // brief / resume / show
    std::string result_id;

    // show / export
    bool no_tools = false;
    std::optional<std::string> match;  // --match QUERY
    std::optional<std::int64_t> around;
    std::optional<std::int64_t> head;
    std::optional<std::int64_t> tail;
    std::vector<std::string> result_ids;  // export: one or more
    std::string format;                   // export: markdown, html or json
    std::optional<std::string> output;    // export: -o FILE or DIR

    // eval / bench
    std::string eval_file;
    double min_recall = 0.9;
    bool timings = false;
    double max_p95_ms = 250.0;
};

}  // namespace wendlow::cli
