#pragma once
// Search results: one session and its best snippets. Field order is the key
// order of every JSON rendering.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wendlow::models {

struct ResultSnippet {
    std::string message_id;
    std::string timestamp;
    std::string role;
    std::string snippet;
    std::string source_path;
    std::int64_t source_line = 0;
    std::string match_type;
    double score = 0.0;
};

struct SessionResult {
    std::string result_id;
    std::string source;
    std::string session_id;
    std::string thread_id;
    std::string cwd;
    std::string title;
    std::string last_timestamp;
    double score = 0.0;
    std::vector<std::string> matched_terms;
    std::vector<ResultSnippet> best_snippets;
    std::string source_path;
    std::int64_t source_line = 0;
    // Filled by the search command: (name, value) in insertion order.
    std::vector<std::pair<std::string, std::string>> actions;
};

}  // namespace wendlow::models
