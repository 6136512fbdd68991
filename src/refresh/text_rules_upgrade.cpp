#include "refresh/text_rules_upgrade.hpp"

#include "extract/text_flatten.hpp"
#include "store/text_rules_state.hpp"

namespace wendlow::refresh {

std::int64_t mark_files_for_new_text_rules(store::ThreadStore& store) {
    sqlite::Database& db = store.conn();
    // An index made by a newer build is left as it is.
    if (store::stored_text_rules_version(db) >= extract::TEXT_RULES_VERSION) return 0;
    const std::int64_t marked = store::mark_every_file_for_reading(db);
    store::set_text_rules_version(db, extract::TEXT_RULES_VERSION);
    return marked;
}

}  // namespace wendlow::refresh
