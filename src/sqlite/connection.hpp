#pragma once
// Thin RAII layer over the SQLite C API: a connection, prepared statements with
// typed binds (an empty optional binds NULL), and rows read by column name.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace wendlow::sqlite {

// A database failure; `what()` is SQLite's own message, `code` its result code.
struct DatabaseError : std::runtime_error {
    DatabaseError(int code_, const std::string& message) : std::runtime_error(message), code(code_) {}
    int code;
};

enum class OpenMode { ReadWriteCreate, ReadOnlyUri };

class Database {
public:
    // Opens `path` (a file path, or for ReadOnlyUri a "file:...?mode=ro" URI)
    // and sets the busy wait to 5 seconds. Throws DatabaseError.
    Database(const std::string& path, OpenMode mode);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;

    sqlite3* handle() const { return db_; }
    // Runs one or more statements without results. Throws DatabaseError.
    void exec(std::string_view sql);
    bool in_transaction() const;
    // Sets the journal mode ("wal", "delete") without waiting for other
    // connections: leaving or entering WAL needs the file to itself. True when
    // the database is in that mode afterwards; a refusal is not an error.
    bool try_journal_mode(std::string_view mode);
    void close();

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement(Database& db, std::string_view sql);  // throws DatabaseError
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;

    // 1-based parameter index.
    Statement& bind(int index, std::string_view text);
    // Texts are copied when bound (SQLITE_TRANSIENT), so temporaries are safe.
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, const std::optional<std::string>& text);
    Statement& bind_null(int index);
    // Binds the bytes as a blob (copied, like texts).
    Statement& bind_blob(int index, std::string_view bytes);
    // Binds a pointer that only SQL functions asking for the same `type` can
    // read back (sqlite3_bind_pointer); `type` must outlive the statement.
    Statement& bind_pointer(int index, void* pointer, const char* type);

    // Advances; true while a row is available. Throws DatabaseError.
    bool step();
    // Runs to completion, ignoring rows.
    void run();
    void reset();  // resets and clears bindings
    // Resets and keeps the bindings. Binding a LIKE pattern again, even the
    // same one, makes SQLite compile the statement anew at its next step.
    void rewind();

    int column_count() const;
    std::string column_name(int index) const;
    int column_index(std::string_view name) const;  // throws when unknown
    bool is_null(int index) const;
    // SQLite type of the column in the current row (SQLITE_INTEGER, ...).
    int column_type(int index) const;
    std::string text(int index) const;
    // The text without a copy; valid until the statement steps or resets.
    std::string_view text_view(int index) const;
    std::string text(std::string_view name) const { return text(column_index(name)); }
    std::int64_t integer(int index) const;
    std::int64_t integer(std::string_view name) const { return integer(column_index(name)); }
    double real(int index) const;
    std::string blob(int index) const;
    // The bytes without a copy; valid until the statement steps or resets.
    std::string_view blob_view(int index) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* db_ = nullptr;
};

// Percent-encodes a file path into a read-only SQLite URI "file:...?mode=ro".
std::string read_only_uri(std::string_view path);

}  // namespace wendlow::sqlite
