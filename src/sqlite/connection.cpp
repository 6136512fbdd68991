#include "sqlite/connection.hpp"

#include <sqlite3.h>

#include <utility>

#include "dates/padded_time.hpp"

namespace wendlow::sqlite {

namespace {

// Another process may hold the index (a search during a refresh): wait this
// long for its lock before giving up with SQLite's busy error.
constexpr int BUSY_TIMEOUT_MS = 5000;

[[noreturn]] void throw_error(sqlite3* db, int code) {
    const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    throw DatabaseError(code, message != nullptr ? message : sqlite3_errstr(code));
}

bool uri_safe(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-' || c == '~' || c == '/' || c == ':';
}

// SQLite counts every allocation under one process-wide lock unless told not
// to, and nothing here reads those counts. Ranking a common word allocates for
// every matching row, and the lock alone cost up to a tenth of it. The setting
// must come before the library's first use; if that already happened it is
// refused, and everything works as before.
void stop_memory_statistics() {
    static const int answer = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)answer;
}

// padded_time(text): the stored time with its fields zero-padded
// (dates/padded_time.hpp), or NULL when SQLite reads it as it is; the window
// filters read a time through it only when unixepoch() cannot.
void padded_time(sqlite3_context* context, int, sqlite3_value** values) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    if (text == nullptr) {
        sqlite3_result_null(context);
        return;
    }
    const auto padded = dates::zero_padded_iso_time(
        std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(values[0]))));
    if (!padded) {
        sqlite3_result_null(context);
        return;
    }
    sqlite3_result_text(context, padded->data(), static_cast<int>(padded->size()), SQLITE_TRANSIENT);
}

}  // namespace

Database::Database(const std::string& path, OpenMode mode) {
    stop_memory_statistics();
    int flags = 0;
    std::string name = path;
    if (mode == OpenMode::ReadOnlyUri) {
        flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    } else {
        flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        // The library may be built to read every "file:" name as a URI; a
        // relative path that happens to start that way must stay a path.
        if (name.rfind("file:", 0) == 0) name = "./" + name;
    }
    // No connection is used by two threads at once (the picker's threads
    // open their own, or hand one over through a future), so SQLite need not
    // take a lock on every call: the typo scan makes hundreds of thousands.
    flags |= SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw DatabaseError(rc, message);
    }
    sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
    sqlite3_create_function_v2(db_, "padded_time", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                               nullptr, padded_time, nullptr, nullptr, nullptr);
}

Database::~Database() { close(); }

bool Database::try_journal_mode(std::string_view mode) {
    if (mode != "wal" && mode != "delete") throw DatabaseError(SQLITE_MISUSE, "unknown journal mode");
    sqlite3_busy_timeout(db_, 0);
    std::string now;
    try {
        Statement pragma(*this, "PRAGMA journal_mode=" + std::string(mode));
        if (pragma.step()) now = pragma.text(0);
    } catch (const DatabaseError&) {
        // Another connection holds the file: the mode stays as it was.
    }
    sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
    return now == mode;
}

Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

void Database::exec(std::string_view sql) {
    if (db_ == nullptr) throw DatabaseError(SQLITE_MISUSE, "the database connection is closed");
    std::string text(sql);
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error != nullptr ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw DatabaseError(rc, message);
    }
}

bool Database::in_transaction() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }

void Database::close() {
    // close_v2 defers the close until any statement still alive is finalized,
    // so a forgotten statement can never leave the handle half-closed. An open
    // transaction is rolled back.
    if (db_ != nullptr) sqlite3_close_v2(std::exchange(db_, nullptr));
}

Statement::Statement(Database& db, std::string_view sql) : db_(db.handle()) {
    if (db_ == nullptr) throw DatabaseError(SQLITE_MISUSE, "the database connection is closed");
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw_error(db_, rc);
    }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), db_(std::exchange(other.db_, nullptr)) {}

Statement& Statement::bind_blob(int index, std::string_view bytes) {
    const int rc = sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) throw_error(db_, rc);
    return *this;
}

Statement& Statement::bind_pointer(int index, void* pointer, const char* type) {
    const int rc = sqlite3_bind_pointer(stmt_, index, pointer, type, nullptr);
    if (rc != SQLITE_OK) throw_error(db_, rc);
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // Bound texts are copied: callers may pass temporaries that die before step().
    const int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) throw_error(db_, rc);
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    const int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) throw_error(db_, rc);
    return *this;
}

Statement& Statement::bind(int index, double value) {
    const int rc = sqlite3_bind_double(stmt_, index, value);
    if (rc != SQLITE_OK) throw_error(db_, rc);
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
    return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Statement& Statement::bind_null(int index) {
    const int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK) throw_error(db_, rc);
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    std::string message = sqlite3_errmsg(db_);
    // A failed statement is reset at once so that a cached statement can be
    // used again and holds no read lock meanwhile.
    sqlite3_reset(stmt_);
    throw DatabaseError(rc, message);
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

void Statement::rewind() { sqlite3_reset(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int index) const {
    const char* name = sqlite3_column_name(stmt_, index);
    return name != nullptr ? name : "";
}

int Statement::column_index(std::string_view name) const {
    const int count = sqlite3_column_count(stmt_);
    for (int i = 0; i < count; ++i) {
        const char* column = sqlite3_column_name(stmt_, i);
        if (column != nullptr && name == column) return i;
    }
    throw DatabaseError(SQLITE_RANGE, "no such column: " + std::string(name));
}

bool Statement::is_null(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

int Statement::column_type(int index) const { return sqlite3_column_type(stmt_, index); }

std::string Statement::text(int index) const {
    const auto* data = sqlite3_column_text(stmt_, index);
    if (data == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(data),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

std::string_view Statement::text_view(int index) const {
    const auto* data = sqlite3_column_text(stmt_, index);
    if (data == nullptr) return {};
    return std::string_view(reinterpret_cast<const char*>(data),
                            static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

std::int64_t Statement::integer(int index) const { return sqlite3_column_int64(stmt_, index); }

double Statement::real(int index) const { return sqlite3_column_double(stmt_, index); }

std::string Statement::blob(int index) const {
    const void* data = sqlite3_column_blob(stmt_, index);
    if (data == nullptr) return {};
    return std::string(static_cast<const char*>(data),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

std::string_view Statement::blob_view(int index) const {
    const void* data = sqlite3_column_blob(stmt_, index);
    if (data == nullptr) return {};
    return std::string_view(static_cast<const char*>(data),
                            static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

std::string read_only_uri(std::string_view path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string uri = "file:";
    uri.reserve(path.size() + 16);
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (uri_safe(c)) {
            uri.push_back(ch);
        } else {
            uri.push_back('%');
            uri.push_back(HEX[c >> 4]);
            uri.push_back(HEX[c & 0x0F]);
        }
    }
    uri.append("?mode=ro");
    return uri;
}

}  // namespace wendlow::sqlite
