/*
 * Opens a SQLite database for reading only and turns its column values into JSON. The opening path
 * runs from the regular-file check through the choice of address to the connection, and the
 * address depends on the file's header and on whether a -wal lies beside it. Failures take two
 * forms: a DatabaseError keeps SQLite's code, and throw_unreadable turns one into a
 * StoreUnreadable with a message for the user. The functions share no state; the decoders read the
 * row their statement currently stands on, so step() must have returned true first.
 */
#include "sqlite/readonly.hpp"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "paths/regular_file.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::sqlite {

// Bytes 18 and 19 of the header are the write and read format versions.
bool header_says_wal(const std::string& path) {
    if (!paths::is_regular_file_following_links(path)) return false;
    std::ifstream in(path, std::ios::binary);
    char header[20] = {};
    // A file shorter than 20 bytes, an empty one included, fails this read and counts as not WAL.
    if (!in.read(header, sizeof header)) return false;
    // The explicit length keeps the closing NUL in the view; without it the view would hold 15
    // characters and never equal the 16 header bytes.
    static constexpr std::string_view MAGIC("SQLite format 3\0", 16);
    if (std::string_view(header, 16) != MAGIC) return false;
    return header[18] == 2 || header[19] == 2;
}

bool all_files_regular(const std::string& path) {
    if (!paths::is_regular_file_following_links(path)) return false;
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const std::string companion = path + suffix;
        std::error_code ec;
        const auto status = std::filesystem::status(companion, ec);
        // A companion that does not exist passes. The status follows symbolic links, so a link to
        // a regular file passes too.
        if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return false;
    }
    return true;
}

void throw_unreadable(const DatabaseError& error) {
    const std::string cause = error.what();
    // Extended result codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xff gives 5, SQLITE_BUSY.
    switch (error.code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            throw StoreUnreadable("cannot read the database: another program holds its lock (" + cause + ")");
        case SQLITE_READONLY:
            // A read-only connection meets a hot journal it may not roll back.
            throw StoreUnreadable(
                "cannot read the database: another program left an unfinished write in it (" + cause + ")");
        default:
            throw StoreUnreadable("cannot read the database: " + cause);
    }
}

bool names_missing_schema(const DatabaseError& error) {
    // SQLITE_ERROR also covers plain syntax errors, so the code alone does not decide; the start
    // of the message does. "no such table: x" matches, "no such function: x" does not.
    if ((error.code & 0xff) != SQLITE_ERROR) return false;
    const std::string_view what = error.what();
    return what.starts_with("no such table") || what.starts_with("no such column");
}

std::string readonly_address(const std::string& path) {
    std::string address = sqlite::read_only_uri(path);
    std::error_code ec;
    // The order matters: exists() sets ec before it is tested. If the lookup itself fails, the
    // plain address is kept, because an immutable open would ignore a -wal that is there after
    // all.
    if (header_says_wal(path) && !std::filesystem::exists(path + "-wal", ec) && !ec) {
        address += "&immutable=1";
    }
    return address;
}

sqlite::Database connect_sqlite_readonly(const std::string& path) {
    if (!all_files_regular(path))
        throw sqlite::DatabaseError(SQLITE_CANTOPEN, "unable to open database file: not a regular file");
    return sqlite::Database(readonly_address(path), sqlite::OpenMode::ReadOnlyUri);
}

std::vector<std::string> table_names(sqlite::Database& db) {
    sqlite::Statement stmt(db, "select name from sqlite_master where type = 'table'");
    std::vector<std::string> names;
    while (stmt.step()) names.push_back(stmt.text(0));
    return names;
}

std::vector<std::string> table_columns(sqlite::Database& db, const std::string& table) {
    // pragma table_info takes no bound parameters; the table-valued form does,
    // so the name never becomes part of the SQL text.
    sqlite::Statement stmt(db, "select name from pragma_table_info(?)");
    stmt.bind(1, std::string_view(table));
    std::vector<std::string> names;
    while (stmt.step()) names.push_back(stmt.text(0));
    return names;
}

std::optional<json::Json> decode_sqlite_value(const sqlite::Statement& row, int column) {
    switch (row.column_type(column)) {
        case SQLITE_NULL:
            return std::nullopt;
        case SQLITE_INTEGER:
            return json::Json::integer(row.integer(column));
        case SQLITE_FLOAT:
            return json::Json::number_value(row.real(column));
        default:
            break;
    }
    std::string bytes = row.column_type(column) == SQLITE_BLOB ? row.blob(column) : row.text(column);
    if (!unicode::is_valid_utf8(bytes)) return std::nullopt;
    // Stored text "42" becomes the number 42 and "hello" stays a string.
    if (auto parsed = json::try_parse_json(bytes)) {
        if (parsed->is_null()) return std::nullopt;
        return std::move(*parsed);
    }
    return json::Json::string(std::move(bytes));
}

std::optional<json::Json> decode_stored_json(const sqlite::Statement& row, int column, StoredJson form,
                                             std::string_view what) {
    const int type = row.column_type(column);
    // Only texts and blobs can hold a damaged document; NULL and numbers decode the same way in
    // both functions.
    if (type != SQLITE_TEXT && type != SQLITE_BLOB) return decode_sqlite_value(row, column);
    std::string bytes = type == SQLITE_BLOB ? row.blob(column) : row.text(column);
    if (!unicode::is_valid_utf8(bytes))
        throw StoreUnreadable(std::string(what) + " is not UTF-8 text, so its messages cannot be read");
    const std::size_t start = bytes.find_first_not_of(" \t\n\r");
    if (start == std::string::npos) {
        if (form == StoredJson::Document) return std::nullopt;
        return json::Json::string(std::move(bytes));
    }
    // Under DocumentOrText, "12" gives a number and "hello" a string, while a cut-off "{" goes on
    // to the strict parse below and throws. Under Document, "hello" goes there too and throws.
    if (form == StoredJson::DocumentOrText && bytes[start] != '{' && bytes[start] != '[') {
        if (auto parsed = json::try_parse_json(bytes)) {
            if (parsed->is_null()) return std::nullopt;
            return std::move(*parsed);
        }
        return json::Json::string(std::move(bytes));
    }
    try {
        json::Json parsed = json::parse_json(bytes);
        if (parsed.is_null()) return std::nullopt;
        return parsed;
    } catch (const json::JsonSyntaxError& error) {
        throw StoreUnreadable(std::string(what) + " is not valid JSON (" + error.what() +
                              "), so its messages cannot be read");
    }
}

// Unlike the two decoders above, SQL NULL gives a JSON null here rather than nothing, and the text
// "42" stays a string.
json::Json column_value(const sqlite::Statement& row, int column) {
    switch (row.column_type(column)) {
        case SQLITE_NULL:
            return json::Json::null();
        case SQLITE_INTEGER:
            return json::Json::integer(row.integer(column));
        case SQLITE_FLOAT:
            return json::Json::number_value(row.real(column));
        case SQLITE_BLOB:
            return json::Json::string(unicode::decode_utf8_lossy(row.blob(column)));
        default:
            return json::Json::string(unicode::decode_utf8_lossy(row.text(column)));
    }
}

}  // namespace wendlow::sqlite
