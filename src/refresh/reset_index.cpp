#include "refresh/reset_index.hpp"

namespace wendlow::refresh {

void reset_index(store::ThreadStore& store, const RefreshObserver* observer) {
    const bool told = observer != nullptr && observer->phase_started;
    if (told) observer->phase_started(RefreshPhase::Resetting);
    store.clear_index();
    // From here on the run reads, into an index that is empty for it alone.
    if (told) observer->phase_started(RefreshPhase::Reading);
}

}  // namespace wendlow::refresh
