#include "refresh/index_upkeep.hpp"

#include "store/message_words.hpp"
#include "store/term_index.hpp"

namespace wendlow::refresh {

bool finish_index_upkeep(store::ThreadStore& store, bool changed, const RefreshObserver* observer) {
    auto phase = [observer](RefreshPhase next) {
        if (observer && observer->phase_started) observer->phase_started(next);
    };
    if (store.fts_stale()) {
        phase(RefreshPhase::Rebuilding);
        store.pause_fts_merges();
        store.rebuild_fts();
        phase(RefreshPhase::Merging);
        // One segment left behind, so that the small runs after a first fill
        // never climb into one large merge of their own.
        store.optimize_fts();
        store.resume_fts_merges();
        return true;
    }
    if (changed) {
        phase(RefreshPhase::Merging);
        store.merge_fts(FTS_TIDY_PAGES);
        if (store.fts_segment_count() > FTS_SEGMENT_BOUND) store.merge_fts(FTS_CATCH_UP_PAGES);
        // A rebuild brings the word and term indexes up to date by itself;
        // writes kept in step merge the rows they changed, in the same
        // transaction.
        store::update_message_words(store.conn());
        store::update_term_index(store.conn());
    }
    return false;
}

}  // namespace wendlow::refresh
