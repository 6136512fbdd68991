#pragma once
// The --reset of a refreshing command, as the first step of its run.

#include "refresh/pipeline.hpp"
#include "store/thread_store.hpp"

namespace wendlow::refresh {

// Empties the index inside the open transaction (ThreadStore::clear_index;
// nothing is committed), telling `observer`, when given, of the phase; the
// run's own DatabaseTicks keep ticking it while the database works. Throws
// sqlite::DatabaseError.
void reset_index(store::ThreadStore& store, const RefreshObserver* observer);

}  // namespace wendlow::refresh
