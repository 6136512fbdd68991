#include "sources/zed_reader.hpp"

#include <sqlite3.h>
#include <zstd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "extract/text_flatten.hpp"
#include "json/value_rules.hpp"
#include "sources/store_rows.hpp"
#include "sqlite/readonly.hpp"
#include "sqlite/readonly_snapshot.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

// A thread is a conversation's text and tool output. What one blob may
// expand to, and all the blobs of one database together, bound what a
// damaged or hostile row can cost in memory and time: a few kilobytes of
// zstd can claim gigabytes. A thread past its bound fails alone; the rest of
// the database is read.
constexpr std::size_t MAX_THREAD_BYTES = std::size_t{32} << 20;
constexpr std::size_t MAX_FILE_EXPANDED_BYTES = std::size_t{512} << 20;

// The "Text" items of a current-layout content list.
std::string tagged_content_text(const Json* content) {
    // The strings are gathered into a plain array so that visible_message_text treats both layouts
    // alike. Items without a "Text" string drop out, and missing content leaves the array empty.
    Json pieces = Json::array();
    if (content != nullptr && content->is_array()) {
        for (const Json& item : content->items) {
            const Json* text = item.is_object() ? item.find("Text") : nullptr;
            if (text != nullptr && text->is_string()) pieces.push(*text);
        }
    }
    return extract::visible_message_text(pieces);
}

// The first folder of a thread's newline-separated folder list.
std::string first_folder(const Json& folder_paths) {
    const std::string all = column_text(folder_paths);
    // "/a\n/b" gives "/a"; without a newline find returns npos and the whole text is kept.
    return all.substr(0, all.find('\n'));
}

struct ThreadDocument {
    std::optional<Json> document;
    std::string error;  // why a thread that has data gives nothing
};

ThreadDocument parsed(std::string&& text) {
    std::optional<Json> document = json::try_parse_json_owned(std::move(text));
    if (!document) return {std::nullopt, "no valid JSON, or too many values for its size"};
    return {std::move(document), ""};
}

// The thread's JSON; `expanded` counts the bytes the database's blobs grew
// to so far, against MAX_FILE_EXPANDED_BYTES.
ThreadDocument thread_document(const sqlite::Statement& row, std::size_t& expanded) {
    const Json type = sqlite::column_value(row, 3);
    std::string bytes = row.column_type(4) == SQLITE_BLOB ? row.blob(4) : row.text(4);
    if (type.is_string() && type.text == "zstd") {
        if (expanded >= MAX_FILE_EXPANDED_BYTES)
            return {std::nullopt, "the database's threads expand to more than 512 MB; not read"};
        const std::size_t room = std::min(MAX_THREAD_BYTES, MAX_FILE_EXPANDED_BYTES - expanded);
        ZstdOutcome outcome = ZstdOutcome::Ok;
        auto plain = zstd_decompress(bytes, room, &outcome);
        if (!plain) {
            if (outcome == ZstdOutcome::TooLarge) {
                expanded += room;
                return {std::nullopt, room == MAX_THREAD_BYTES
                                          ? "expands to more than 32 MB; not read"
                                          : "the database's threads expand to more than 512 MB; not read"};
            }
            return {std::nullopt, "no valid zstd data"};
        }
        expanded += plain->size();
        bytes.clear();
        bytes.shrink_to_fit();
        return parsed(std::move(*plain));
    }
    if (type.is_string() && type.text == "json") return parsed(std::move(bytes));
    return {};
}

}  // namespace

std::optional<std::string> zstd_decompress(std::string_view compressed, std::size_t max_bytes,
                                           ZstdOutcome* outcome) {
    ZstdOutcome ignored = ZstdOutcome::Ok;
    ZstdOutcome& result = outcome != nullptr ? *outcome : ignored;
    result = ZstdOutcome::Bad;
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!context) return std::nullopt;
    // A frame that states its size is refused before a byte is expanded.
    const unsigned long long stated = ZSTD_getFrameContentSize(compressed.data(), compressed.size());
    if (stated != ZSTD_CONTENTSIZE_ERROR && stated != ZSTD_CONTENTSIZE_UNKNOWN && stated > max_bytes) {
        result = ZstdOutcome::TooLarge;
        return std::nullopt;
    }
    std::string out;
    std::string chunk(ZSTD_DStreamOutSize(), '\0');
    ZSTD_inBuffer input{compressed.data(), compressed.size(), 0};
    std::size_t remaining = 0;
    do {
        ZSTD_outBuffer output{chunk.data(), chunk.size(), 0};
        remaining = ZSTD_decompressStream(context.get(), &output, &input);
        if (ZSTD_isError(remaining)) return std::nullopt;
        if (output.pos > max_bytes - out.size()) {
            result = ZstdOutcome::TooLarge;
            return std::nullopt;
        }
        out.append(chunk.data(), output.pos);
        // A frame that wants more input than there is was cut short.
        if (remaining != 0 && input.pos == input.size && output.pos < output.size) return std::nullopt;
    } while (remaining != 0 || input.pos < input.size);
    result = ZstdOutcome::Ok;
    return out;
}

// The tagged layout is tried first, then the one with `role`. Agent messages get no id here, so
// zed_messages names them by their place.
ZedMessage zed_message(const Json& message) {
    if (!message.is_object()) return {};
    if (const Json* user = message.find("User"); user != nullptr && user->is_object()) {
        return {"user", json::text_or(user->find("id"), ""), tagged_content_text(user->find("content"))};
    }
    if (const Json* agent = message.find("Agent"); agent != nullptr && agent->is_object()) {
        return {"assistant", "", tagged_content_text(agent->find("content"))};
    }
    const std::string role = json::text_or(message.find("role"), "");
    if (role != "user" && role != "assistant") return {};
    // Older ids count from 0 in each thread; the reader then names the
    // message by its thread and place instead.
    const Json* id_value = message.find("id");
    const std::string id = id_value != nullptr && id_value->is_string() ? id_value->text : "";
    // `text` is read only when there is no `segments` member; segments that yield no text are not
    // replaced by it.
    if (const Json* segments = message.find("segments"); segments != nullptr) {
        return {role, id, extract::visible_message_text(*segments)};
    }
    return {role, id, extract::visible_message_text(message.find("text"))};
}

void zed_messages(const std::string& path, const models::MessageSink& sink) {
    std::optional<sqlite::StoreSnapshot> store;
    std::string sql;
    try {
        store.emplace(sqlite::open_store_snapshot(path));
        const auto columns = sqlite::table_columns(store->db, "threads");
        sql = "select id, summary, updated_at, data_type, data, " +
              column_or_null(columns, "folder_paths", "folder_paths") + " from threads";
    } catch (const sqlite::DatabaseError& error) {
        sqlite::throw_unreadable(error);
    }
    std::size_t expanded = 0;
    const auto read_thread = [&](const sqlite::Statement& row, std::int64_t) {
        const ThreadDocument thread = thread_document(row, expanded);
        if (!thread.error.empty()) {
            const std::string unread = column_text(sqlite::column_value(row, 0));
            models::note_session_error(unread, "thread " + unread + ": " + thread.error);
        }
        const std::optional<Json>& document = thread.document;
        if (!document || !document->is_object()) return true;
        const Json* messages = document->find("messages");
        if (messages == nullptr || !messages->is_array()) return true;
        const std::string thread_id = column_text(sqlite::column_value(row, 0));
        const Json summary = sqlite::column_value(row, 1);
        const Json* document_title = json::else_value(document->find("title"), document->find("summary"));
        std::string title =
            extract::compact_text(json::text_or(json::else_value(&summary, document_title), ""), 120);
        const std::string updated_at = column_text(sqlite::column_value(row, 2));
        const std::string cwd = first_folder(sqlite::column_value(row, 5));
        std::int64_t index = 0;
        for (const Json& item : messages->items) {
            ++index;
            ZedMessage found = zed_message(item);
            if (found.role.empty() || found.text.empty()) continue;
            if (title.empty() && found.role == "user") title = extract::compact_text(found.text, 120);
            models::ThreadMessage message;
            message.source = "zed";
            message.thread_id = thread_id;
            message.message_id = found.id.empty() ? thread_id + ":" + std::to_string(index) : found.id;
            message.path = path;
            message.line = index;
            message.timestamp = updated_at;
            message.role = std::move(found.role);
            message.cwd = cwd;
            message.title = title.empty() ? thread_id : title;
            message.text = std::move(found.text);
            if (!sink(std::move(message))) return false;
        }
        return true;
    };
    // Sorting whole rows would make SQLite hold every thread's data at once;
    // the order is taken from the row ids, and each row is read on its own.
    std::vector<std::int64_t> order;
    bool by_rowid = true;
    try {
        sqlite::Statement ids(store->db, "select rowid from threads order by updated_at, id");
        while (ids.step()) order.push_back(ids.integer(0));
    } catch (const sqlite::DatabaseError&) {
        by_rowid = false;  // a table without row ids, or none at all: the query below says which
    }
    if (!by_rowid) {
        for_each_row(store->db, sql + " order by updated_at, id", read_thread);
        return;
    }
    std::optional<sqlite::Statement> one;
    try {
        one.emplace(store->db, sql + " where rowid = ?1");
    } catch (const sqlite::DatabaseError& error) {
        sqlite::throw_unreadable(error);
    }
    std::int64_t row_number = 0;
    for (const std::int64_t rowid : order) {
        bool found = false;
        try {
            one->reset();
            one->bind(1, rowid);
            found = one->step();
        } catch (const sqlite::DatabaseError& error) {
            sqlite::throw_unreadable(error);
        }
        if (found && !read_thread(*one, ++row_number)) return;
    }
}

}  // namespace wendlow::sources
