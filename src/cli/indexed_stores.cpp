/*
 * Derives both lists from the file paths recorded in the index: those under "custom" are taken as
 * they are, while those of sources that look inside projects are reduced to their distinct project
 * folders.
 */
#include "cli/indexed_stores.hpp"

#include <filesystem>
#include <set>

#include "sources/catalogue.hpp"
#include "sqlite/readonly.hpp"
#include "store/index_queries.hpp"

namespace wendlow::cli {

IndexedStores indexed_stores(const std::string& db_path) {
    IndexedStores stores;
    std::error_code error;
    if (!std::filesystem::is_regular_file(db_path, error)) return stores;
    try {
        sqlite::Database db = sqlite::connect_sqlite_readonly(db_path);
        const std::vector<std::string> tables = sqlite::table_names(db);
        // An index without this table gives empty lists, not a failed query.
        if (std::find(tables.begin(), tables.end(), "indexed_files") == tables.end()) return stores;
        stores.included_files = store::indexed_paths_of_source(db, "custom");
        std::set<std::string> seen;
        for (std::string_view source : sources::SOURCE_NAMES) {
            if (!sources::looks_in_project_folders(source)) continue;
            for (const std::string& path : store::indexed_paths_of_source(db, std::string(source))) {
                std::string dir = sources::project_of_store(path);
                if (!dir.empty() && seen.insert(dir).second) stores.project_dirs.push_back(std::move(dir));
            }
        }
    } catch (const sqlite::DatabaseError&) {
        // A fresh value, because `stores` may already be half filled when a later query fails.
        return {};
    }
    return stores;
}

}  // namespace wendlow::cli
