#include "refresh/reset_index.hpp"

#include "refresh/database_ticks.hpp"

namespace wendlow::refresh {

void reset_index(store::ThreadStore& store, const RefreshObserver* observer) {
    if (observer == nullptr) {
        store.reset();
        return;
    }
    if (observer->phase_started) observer->phase_started(RefreshPhase::Resetting);
    {
        const DatabaseTicks ticks(store.conn(), observer->tick);
        store.reset();
    }
    // Committed: from here on the run reads, into an empty index.
    if (observer->phase_started) observer->phase_started(RefreshPhase::Reading);
}

}  // namespace wendlow::refresh
