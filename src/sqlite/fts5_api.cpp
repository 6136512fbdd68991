/*
 * Fetches a connection's FTS5 interface by having a select write it through a bound pointer to a
 * local variable.
 */
#include "sqlite/fts5_api.hpp"

namespace wendlow::sqlite {

fts5_api* fts5_api_of(Database& db) {
    fts5_api* api = nullptr;
    Statement get_api(db, "select fts5(?1)");
    get_api.bind_pointer(1, static_cast<void*>(&api), "fts5_api_ptr");
    get_api.step();
    if (api == nullptr) throw DatabaseError(SQLITE_ERROR, "FTS5 is not available");
    return api;
}

}  // namespace wendlow::sqlite
