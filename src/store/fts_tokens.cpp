/*
 * Creates FTS5's unicode61 tokenizer on a connection, runs texts through it with a callback per
 * token, and deletes the instance with the object.
 */
#include "store/fts_tokens.hpp"

#include "sqlite/fts5_api.hpp"

namespace wendlow::store {

FtsTokenizer::FtsTokenizer(sqlite::Database& db) {
    fts5_api* api = sqlite::fts5_api_of(db);
    void* user_data = nullptr;
    int rc = api->xFindTokenizer(api, "unicode61", &user_data, &methods_);
    if (rc == SQLITE_OK) rc = methods_.xCreate(user_data, nullptr, 0, &instance_);
    if (rc != SQLITE_OK || instance_ == nullptr) {
        // Success without an instance is reported as SQLITE_ERROR, so the exception does not carry
        // SQLITE_OK.
        throw sqlite::DatabaseError(rc == SQLITE_OK ? SQLITE_ERROR : rc, "FTS5's unicode61 tokenizer is not available");
    }
}

FtsTokenizer::~FtsTokenizer() {
    if (instance_ != nullptr) methods_.xDelete(instance_);
}

void FtsTokenizer::tokenize(std::string_view text, void* context, Callback callback) {
    // FTS5 hands `context` back as the callback's first argument, which is how the visitor reaches
    // it.
    const int rc = methods_.xTokenize(instance_, context, FTS5_TOKENIZE_DOCUMENT, text.data(),
                                      static_cast<int>(text.size()), callback);
    if (rc != SQLITE_OK) throw sqlite::DatabaseError(rc, "FTS5's tokenizer failed");
}

}  // namespace wendlow::store
