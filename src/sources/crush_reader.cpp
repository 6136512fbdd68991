/*
 * Reads the messages of a Crush database as thread records, working on a snapshot opened for the
 * call. One ordered query yields the rows of all sessions mixed by time, and each user or
 * assistant row with visible text becomes one record for the sink. The project folder comes from
 * the database's path, and a session without a real title borrows its first prompt, which is
 * remembered per session as the rows go by.
 */
#include "sources/crush_reader.hpp"

#include <filesystem>
#include <unordered_map>

#include "dates/timestamp_text.hpp"
#include "extract/text_flatten.hpp"
#include "json/value_rules.hpp"
#include "sources/store_rows.hpp"
#include "sqlite/readonly.hpp"
#include "sqlite/readonly_snapshot.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

// The left join keeps messages whose session has no row; their title is then null and is replaced
// further down.
constexpr const char* MESSAGES_QUERY =
    "select m.id, m.session_id, m.role, m.parts, m.created_at, s.title "
    "from messages m left join sessions s on s.id = m.session_id "
    // Times are whole seconds, so a turn's messages often share one; the rowid
    // keeps them in the order they were written.
    "order by m.created_at, m.rowid";

// Crush names every session "New Session" until a title is made for it, and
// some sessions never get one; the first thing the user asked says more.
constexpr std::string_view UNTITLED = "New Session";

}  // namespace

std::string crush_parts_text(const Json& parts) {
    if (!parts.is_array()) return "";
    // Only the strings of text parts are gathered, so other part types leave no trace, and a
    // message made of them alone ends up empty and is skipped by the caller.
    Json texts = Json::array();
    for (const Json& part : parts.items) {
        if (!part.is_object()) continue;
        const Json* type = part.find("type");
        const Json* data = part.find("data");
        if (type == nullptr || !type->is_string() || type->text != "text") continue;
        if (data == nullptr || !data->is_object()) continue;
        if (const Json* text = data->find("text"); text != nullptr && text->is_string()) texts.push(*text);
    }
    return extract::visible_message_text(texts);
}

std::string crush_project_dir(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    const std::string name = folder.filename().string();
    // The database must lie directly in one of these folders: /work/app/.crush/crush.db gives
    // /work/app, while a store elsewhere gives an empty cwd.
    if (name != ".crush" && name != ".opencode") return "";
    return folder.parent_path().string();
}

void crush_messages(const std::string& path, const models::MessageSink& sink) {
    crush_store_messages(path, "crush", sink);
}

void crush_store_messages(const std::string& path, const std::string& source,
                          const models::MessageSink& sink) {
    // The optional lets opening happen inside the try while the snapshot outlives it, as the row
    // loop below still reads from it.
    std::optional<sqlite::StoreSnapshot> store;
    try {
        store.emplace(sqlite::open_store_snapshot(path));
    } catch (const sqlite::DatabaseError& error) {
        // This call must not return, since store is still empty here and is dereferenced below.
        sqlite::throw_unreadable(error);
    }
    const std::string cwd = crush_project_dir(path);
    std::unordered_map<std::string, std::string> first_prompts;
    for_each_row(store->db, MESSAGES_QUERY, [&](const sqlite::Statement& row, std::int64_t row_number) {
        const std::string role = column_text(sqlite::column_value(row, 2));
        if (role != "user" && role != "assistant") return true;
        const auto parts = sqlite::decode_stored_json(row, 3, sqlite::StoredJson::DocumentOrText,
                                                      "the parts column of message " + row_name(row, 0));
        std::string text = parts ? crush_parts_text(*parts) : "";
        if (text.empty()) return true;

        const Json session_id = sqlite::column_value(row, 1);
        // Stands in when the message's own id is null: row 7 of session abc becomes abc:7.
        const Json fallback_id = Json::string(column_text(session_id) + ":" + std::to_string(row_number));
        models::ThreadMessage message;
        message.source = source;
        message.thread_id = column_text(session_id);
        message.message_id = column_text(json::else_value(sqlite::column_value(row, 0), fallback_id));
        message.path = path;
        message.line = row_number;
        message.timestamp = dates::timestamp_text(sqlite::column_value(row, 4));
        message.role = role;
        message.cwd = cwd;
        std::string title = extract::compact_text(column_text(sqlite::column_value(row, 5)), 120);
        if (title.empty() || title == UNTITLED) {
            // Sessions interleave in the query's order, so prompts are kept by thread id. The
            // first user text fills the entry and later ones leave it alone; an assistant message
            // that comes before it is titled with the thread id.
            std::string& prompt = first_prompts[message.thread_id];
            if (prompt.empty() && role == "user") prompt = extract::compact_text(text, 120);
            title = prompt.empty() ? message.thread_id : prompt;
        }
        message.title = std::move(title);
        message.text = std::move(text);
        // The sink's answer is handed on to the row loop, whereas skipped rows return true to go
        // on.
        return sink(std::move(message));
    });
}

}  // namespace wendlow::sources
