/*
 * Answers two questions about one session, given by source and thread id, each from a single row:
 * the latest for its file, the earliest with a folder for its folder.
 */
#include "store/session_file.hpp"

namespace wendlow::store {

std::string session_resume_file(sqlite::Database& db, const std::string& source,
                                const std::string& thread_id) {
    // idx_messages_source_thread answers this with one seek.
    sqlite::Statement latest(db,
                             "SELECT path FROM messages WHERE source = ?1 AND thread_id = ?2 "
                             "ORDER BY timestamp DESC, id DESC LIMIT 1");
    latest.bind(1, source).bind(2, thread_id);
    return latest.step() ? latest.text(0) : std::string();
}

std::string session_folder(sqlite::Database& db, const std::string& source, const std::string& thread_id) {
    // Rows without a folder are skipped before the first is taken: '', /a, /b in time order give
    // /a.
    sqlite::Statement first(db,
                            "SELECT cwd FROM messages WHERE source = ?1 AND thread_id = ?2 AND cwd <> '' "
                            "ORDER BY timestamp, id LIMIT 1");
    first.bind(1, source).bind(2, thread_id);
    return first.step() ? first.text(0) : std::string();
}

}  // namespace wendlow::store
