#pragma once
// Small transcript stores for the refresh and start tests: Codex and Claude
// Code sessions with one plain-text message per given text, and helpers that
// reach into the index or a file's status behind the program's back.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "harness.hpp"

namespace wendlow::testing {

// A Codex session below home/.codex/sessions; returns its path.
inline std::string write_codex_session(const Sandbox& box, const std::string& relative, const std::string& id,
                                       const std::vector<std::string>& texts) {
    std::string content =
        R"({"timestamp": "2024-01-01T00:00:00Z", "type": "session_meta", "payload": {"id": ")" + id +
        R"(", "cwd": "/work/proj"}})" + "\n";
    int n = 0;
    for (const auto& text : texts) {
        ++n;
        content += R"({"timestamp": "2024-01-01T00:00:0)" + std::to_string(n) +
                   R"(Z", "type": "response_item", "payload": {"type": "message", "role": "user", "id": ")" +
                   id + "-m" + std::to_string(n) + R"(", "content": [{"type": "input_text", "text": ")" +
                   text + "\"}]}}\n";
    }
    return box.write_file("home/.codex/sessions/" + relative, content);
}

// A Claude Code transcript below home/.claude/projects; returns its path.
inline std::string write_claude_session(const Sandbox& box, const std::string& relative,
                                        const std::string& id, const std::vector<std::string>& texts) {
    std::string content;
    int n = 0;
    for (const auto& text : texts) {
        ++n;
        content += R"({"sessionId": ")" + id + R"(", "cwd": "/work/c", "type": "user", "uuid": ")" + id +
                   "-u" + std::to_string(n) + R"(", "timestamp": "2024-02-01T00:00:0)" + std::to_string(n) +
                   R"(Z", "message": {"role": "user", "content": ")" + text + "\"}}\n";
    }
    return box.write_file("home/.claude/projects/" + relative, content);
}

inline void append_line(const std::string& path, const std::string& line) {
    std::ofstream(path, std::ios::app) << line << "\n";
}

inline void set_mtime_days_ago(const std::string& path, double days) {
    const double when = static_cast<double>(std::time(nullptr)) - days * 86400.0;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Runs one statement on the index with a writable connection of the test's own.
inline void exec_on_index(const std::string& db, const std::string& sql) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(handle, 5000);
    char* error = nullptr;
    const int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(handle);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

// A message row inserted without a rebuild: it reaches the full-text index
// only when a later run rebuilds it.
inline void add_row_directly(const std::string& db, const std::string& word) {
    exec_on_index(
        db,
        "INSERT INTO messages (doc_key, source, thread_id, message_id, path, line, timestamp, role, cwd, "
        "title, text, metadata_json) VALUES ('direct:" +
            word + "', 'direct', 't', 'm', '/direct', 1, '', 'user', '', '', '" + word + "', '{}')");
}

inline void expect_fts_intact(const std::string& db) {
    exec_on_index(db, "INSERT INTO messages_fts(messages_fts, rank) VALUES('integrity-check', 1)");
}

}  // namespace wendlow::testing
