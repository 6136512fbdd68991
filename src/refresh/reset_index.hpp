#pragma once
// The --reset that a refreshing command runs before its run.

#include "refresh/pipeline.hpp"
#include "store/thread_store.hpp"

namespace wendlow::refresh {

// Empties the index (ThreadStore::reset, committed at once), telling
// `observer`, when given, of the phase and ticking it while the database
// works. Throws sqlite::DatabaseError.
void reset_index(store::ThreadStore& store, const RefreshObserver* observer);

}  // namespace wendlow::refresh
