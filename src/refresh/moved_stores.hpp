#pragma once
// A store that a newer build reads under another source name than an older
// one did: the Go OpenCode's .opencode/opencode.db, once indexed as "crush",
// is now "opencode-go". What the index holds of it under the old name goes
// once the run has indexed it under the new one, so its messages are never
// missing from the index, nor there twice.

#include <cstdint>

#include "store/thread_store.hpp"

namespace wendlow::refresh {

// Inside the caller's open transaction: removes the records and messages of
// every file indexed under an old name that is now indexed under its new
// one; returns how many files were removed. Throws sqlite::DatabaseError.
std::int64_t drop_stores_indexed_under_old_names(store::ThreadStore& store);

}  // namespace wendlow::refresh
