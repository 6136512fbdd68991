#pragma once
// Calls back while the index database works: a single statement (the
// full-text rebuild, a segment merge, emptying the index) can run for many
// seconds without returning, and a progress display wants to keep its clock
// moving meanwhile. SQLite's progress handler calls back every so many
// virtual machine steps, nested statements included; it never stops one.

#include <functional>

#include "sqlite/connection.hpp"

namespace wendlow::refresh {

class DatabaseTicks {
public:
    // Calls `tick` (when it is set) every few thousand steps of any statement
    // on `db` until this object ends. `tick` must outlive this object and
    // must not use `db`.
    DatabaseTicks(sqlite::Database& db, const std::function<void()>& tick);
    ~DatabaseTicks();
    DatabaseTicks(const DatabaseTicks&) = delete;
    DatabaseTicks& operator=(const DatabaseTicks&) = delete;

private:
    sqlite::Database& db_;
    bool installed_;
};

}  // namespace wendlow::refresh
