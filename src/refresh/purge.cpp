// A source's files are removed one by one, as a refresh removes a changed
// file's old rows: the full-text index follows row by row while the share of
// rows removed is small, and is rebuilt once at the end when it is not.

#include "refresh/purge.hpp"

#include <vector>

#include "refresh/index_upkeep.hpp"
#include "refresh/pipeline.hpp"

namespace wendlow::refresh {

namespace {

// Every path the source has rows or a record for.
std::vector<std::string> source_paths(store::ThreadStore& store, const std::string& source) {
    sqlite::Statement query(store.conn(),
                            "SELECT path FROM indexed_files WHERE source = ?1 "
                            "UNION SELECT path FROM messages WHERE source = ?1");
    query.bind(1, source);
    std::vector<std::string> paths;
    while (query.step()) paths.push_back(query.text(0));
    return paths;
}

}  // namespace

std::int64_t purge_source(store::ThreadStore& store, const std::string& source) {
    store.begin(store::TransactionLock::Immediate);
    try {
        store.set_full_text_upkeep(store::FullTextUpkeep::InStep, FTS_IN_STEP_SHARE);
        const std::int64_t removed = store.message_count(source);
        const std::vector<std::string> paths = source_paths(store, source);
        for (const std::string& path : paths) store.delete_file(source, path);
        finish_index_upkeep(store, !paths.empty(), nullptr);
        store.commit();
        store.set_full_text_upkeep(store::FullTextUpkeep::Rebuild);
        return removed;
    } catch (...) {
        try {
            store.rollback();
        } catch (const sqlite::DatabaseError&) {
        }
        store.set_full_text_upkeep(store::FullTextUpkeep::Rebuild);
        throw;
    }
}

}  // namespace wendlow::refresh
