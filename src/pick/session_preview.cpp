/*
 * Gathers what the preview needs for one session through separate small queries on the caller's
 * connection. The folder is looked up first because the resume command is built from it; the
 * message texts then pass from `first_value` through `shown_message`, which masks and compacts
 * them. A missing message ends up as empty input to that masking, not as an error.
 */
#include "pick/session_preview.hpp"

#include "present/redaction.hpp"
#include "present/resume_command.hpp"
#include "store/session_file.hpp"

namespace wendlow::pick {

namespace {

// Rows of one session in the order `brief` and `resume` read them: by
// timestamp text, then row id.
std::string first_value(store::ThreadStore& store, const models::SessionResult& session, const char* sql) {
    // `sql` must use ?1 for the source and ?2 for the session id, and select the text as its first
    // column.
    sqlite::Statement query(store.conn(), sql);
    query.bind(1, session.source).bind(2, session.session_id);
    return query.step() ? query.text(0) : std::string();
}

std::string shown_message(const std::string& text) {
    // Masked before the cut too, so that the cut cannot leave the start of a
    // credential that no rule recognises any more.
    return present::redact_secrets(present::compact_for_display(present::redact_secrets(text)));
}

}  // namespace

SessionPreview load_session_preview(store::ThreadStore& store, const models::SessionResult& session,
                                    const profiles::ProfileMap& profiles) {
    SessionPreview preview;
    preview.folder = store::session_folder(store.conn(), session.source, session.session_id);
    const std::string file =
        present::resumes_by_file(session.source)
            ? store::session_resume_file(store.conn(), session.source, session.session_id)
            : session.source_path;
    preview.resume_command =
        present::resume_command_for(session.source, session.session_id, preview.folder, file, &profiles);
    sqlite::Statement count(store.conn(),
                            "SELECT count(*) FROM messages WHERE source = ?1 AND thread_id = ?2");
    count.bind(1, session.source).bind(2, session.session_id);
    // Counts messages of every role, not just the user and assistant ones shown.
    preview.message_count = count.step() ? count.integer(0) : 0;
    preview.first_user = shown_message(
        first_value(store, session,
                    "SELECT text FROM messages WHERE source = ?1 AND thread_id = ?2 AND role = 'user' "
                    "ORDER BY timestamp, id LIMIT 1"));
    // Both sort keys are reversed, so among equal timestamps the highest id wins. A session with a
    // single user message shows it as both first and last.
    preview.last_user = shown_message(
        first_value(store, session,
                    "SELECT text FROM messages WHERE source = ?1 AND thread_id = ?2 AND role = 'user' "
                    "ORDER BY timestamp DESC, id DESC LIMIT 1"));
    preview.last_assistant = shown_message(
        first_value(store, session,
                    "SELECT text FROM messages WHERE source = ?1 AND thread_id = ?2 AND role = 'assistant' "
                    "ORDER BY timestamp DESC, id DESC LIMIT 1"));
    return preview;
}

}  // namespace wendlow::pick
