#pragma once
// Read-only access to our own index when the doctor looks at it or this user
// may not write it, the failure of reading another program's database, and
// the decoding of such databases' values. Nothing here ever creates, writes
// or write-locks a database. Other programs' databases are opened through
// readonly_snapshot.hpp.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "sqlite/connection.hpp"

namespace wendlow::sqlite {

// Another program's database that cannot be read: locked past the busy wait,
// damaged, no database at all, no regular file, a copy that cannot be made.
// Not a DatabaseError, which is a failure of the index itself: the refresh
// records this one against the store's file, keeps what the index held for
// it and tries it again next time.
struct StoreUnreadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The StoreUnreadable of a failure of SQLite on another program's database,
// its message saying what a user can do about it where that is known.
[[noreturn]] void throw_unreadable(const DatabaseError& error);

// Whether the file at `path` is a regular SQLite database in WAL mode (bytes
// 18 and 19 of its header); false for anything else, a pipe included, which
// is never opened.
bool header_says_wal(const std::string& path);

// Whether the database and every -wal, -shm and -journal companion beside it
// are regular files. SQLite opens them with blocking opens, and a pipe or a
// device among them would stall or flood the reader, so such a store is
// refused whole.
bool all_files_regular(const std::string& path);

// Whether a query failed to compile only because the database lacks a table
// or column that it names: a store of an older or newer schema, which then
// gives no rows from that query, where any other failure is StoreUnreadable.
bool names_missing_schema(const DatabaseError& error);

// The address a read-only connection opens: "file:" + the percent-encoded path
// + "?mode=ro". When the database is in WAL mode and has no -wal file beside it,
// "&immutable=1" is added: a plain read-only open would otherwise create the
// -wal and -shm files next to a store that is not ours. Without a -wal file every
// committed page is in the main file, so reading it as it stands is exact.
std::string readonly_address(const std::string& path);

// Opens the database at `path` read-only through readonly_address, with a
// 5-second busy wait. Throws sqlite::DatabaseError when SQLite refuses it, and
// without opening anything when the file or one of its -wal, -shm, -journal
// companions is no regular file (the file may still turn out to be no
// database at the first query).
sqlite::Database connect_sqlite_readonly(const std::string& path);

// The names of the tables ("select name from sqlite_master where type =
// 'table'"). Throws sqlite::DatabaseError.
std::vector<std::string> table_names(sqlite::Database& db);

// The column names of one table (pragma table_info); empty when the table does
// not exist. Throws sqlite::DatabaseError.
std::vector<std::string> table_columns(sqlite::Database& db, const std::string& table);

// A stored JSON document: null gives nothing; a blob is read as strict UTF-8
// (nothing when it is not); a text that parses as JSON gives the parsed value
// ("null" thus gives nothing), any other text gives itself as a string;
// integers and reals are returned as numbers. A text column holding invalid
// UTF-8 also gives nothing, so one damaged row is skipped like a bad blob
// instead of ending the file.
std::optional<json::Json> decode_sqlite_value(const sqlite::Statement& row, int column);

// How strictly decode_stored_json reads a column that holds a program's own
// JSON documents.
enum class StoredJson {
    // Nothing but a document: any other text is damage.
    Document,
    // A document, or a plain text or scalar standing for itself; only a text
    // that starts as an object or array is taken for a document.
    DocumentOrText,
};

// A value that holds a program's messages, decoded as decode_sqlite_value
// does except that damage is not skipped: bytes that are not UTF-8, or a
// document that does not parse, throw StoreUnreadable naming `what` (the key
// or row the caller reads), so that the store's file fails with the rows the
// index holds for it kept, instead of losing the messages silently. Null,
// and under Document an empty text, give nothing.
std::optional<json::Json> decode_stored_json(const sqlite::Statement& row, int column, StoredJson form,
                                             std::string_view what);

// The column's value as it is, without JSON parsing: null, integer, real, or a
// string (text and blobs with invalid UTF-8 replaced by U+FFFD).
json::Json column_value(const sqlite::Statement& row, int column);

}  // namespace wendlow::sqlite
