#pragma once
// The end of every write that changes messages: the full-text index rebuilt
// when the writes left it stale, or tidied when they kept it in step, and the
// word and term indexes brought up to date, all before the commit.

#include "refresh/pipeline.hpp"
#include "store/thread_store.hpp"

namespace wendlow::refresh {

// Inside the open transaction. `changed` says whether any message was written
// or removed. Tells `observer` (when given) of the rebuilding and merging
// phases. Returns true when the full-text index was rebuilt. Throws
// sqlite::DatabaseError.
bool finish_index_upkeep(store::ThreadStore& store, bool changed, const RefreshObserver* observer);

}  // namespace wendlow::refresh
