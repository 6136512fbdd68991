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
    // The file a session that is reopened by its file resumes from, when the
    // search command found it (store/session_file.hpp); else source_path.
    // Not rendered.
    std::string resume_file;
    // Filled by the search command: (name, value) in insertion order.
    std::vector<std::pair<std::string, std::string>> actions;
};

}  // namespace wendlow::models
