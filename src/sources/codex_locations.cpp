/*
 * Finds the rollouts of a Codex folder and looks up the names given to their threads. Listing
 * needs only the folder; a name lookup instead starts from one rollout's path, climbs to the Codex
 * folder and reads the index there. Parsed indexes stay in a process-wide cache shared under one
 * lock, so lookups may come from several threads.
 */
#include "sources/codex_locations.hpp"

#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <unordered_map>

#include "extract/jsonl_reader.hpp"
#include "json/json.hpp"
#include "models/message_sink.hpp"
#include "paths/file_listing.hpp"
#include "paths/path_join.hpp"
#include "paths/path_parts.hpp"

namespace wendlow::sources {

namespace {

bool ends_with(const std::string& text, std::string_view tail) {
    // The length test comes first: without it the subtraction would wrap for a text shorter than
    // the tail, and compare would throw.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The Codex folder of a rollout: the folder above its sessions/ or
// archived_sessions/ folder; "" when it is in neither.
std::string codex_dir_of(const std::string& rollout_path) {
    std::filesystem::path dir = std::filesystem::path(rollout_path).parent_path();
    // Four steps reach sessions/ from a dated folder: for /h/.codex/sessions/2025/01/02/r.jsonl
    // they visit 02, 01, 2025 and sessions, giving /h/.codex. An archived rollout must lie
    // directly in its folder, hence depth 0.
    for (int depth = 0; depth < 4 && !dir.empty(); ++depth) {
        const std::string name = dir.filename().string();
        if (name == "archived_sessions" && depth == 0) return dir.parent_path().string();
        if (name == "sessions") return dir.parent_path().string();
        if (dir == dir.parent_path()) break;
        dir = dir.parent_path();
    }
    return {};
}

// One parsed index with the size and time it had when read; a difference in either makes it stale.
struct IndexNames {
    bool read = false;
    std::filesystem::file_time_type time{};
    std::uintmax_t size = 0;
    std::unordered_map<std::string, std::string> names;
};

}  // namespace

std::vector<std::string> codex_rollout_paths(const std::string& codex_dir, paths::PathStyle style) {
    std::vector<std::string> files =
        paths::list_jsonl_below(paths::join_path(codex_dir, {"sessions"}), style);
    const std::string archive = paths::join_path(codex_dir, {"archived_sessions"});
    if (!paths::path_exists(archive)) return files;
    const std::vector<std::string> archived = paths::list_files_below(
        archive,
        [](const std::string& name) { return ends_with(name, ".jsonl") || ends_with(name, ".jsonl.zst"); },
        style);
    const std::set<std::string> plain(archived.begin(), archived.end());
    for (const std::string& file : archived) {
        // Cutting the four characters of .zst turns r.jsonl.zst into r.jsonl, the spelling its
        // plain twin has in the set.
        if (ends_with(file, ".zst") && plain.count(file.substr(0, file.size() - 4)) != 0) continue;
        files.push_back(file);
    }
    return files;
}

std::string codex_thread_name(const std::string& rollout_path, const std::string& thread_id) {
    const std::string dir = codex_dir_of(rollout_path);
    if (dir.empty() || thread_id.empty()) return {};
    const std::string index = paths::join_path(dir, {"session_index.jsonl"});
    std::error_code error;
    // Size and time are taken before reading, so an index that grows meanwhile differs from the
    // stored stamp and is read again at the next call.
    const auto size = std::filesystem::file_size(index, error);
    if (error) return {};
    const auto time = std::filesystem::last_write_time(index, error);
    if (error) return {};
    // The refresh reads many rollouts of one folder in a row (and the picker
    // may refresh on a thread of its own).
    static std::mutex guard;
    static std::unordered_map<std::string, IndexNames> cache;
    const std::lock_guard<std::mutex> lock(guard);
    IndexNames& names = cache[index];
    if (!names.read || names.size != size || names.time != time) {
        // Replacing the whole entry drops names from the earlier reading. It counts as read before
        // reading starts, so a failing index is not retried until its size or time changes.
        names = IndexNames{true, time, size, {}};
        try {
            extract::read_jsonl(index, [&](std::int64_t, json::Json&& row) {
                const json::Json* id = row.find("id");
                const json::Json* name = row.find("thread_name");
                if (!id || !id->is_string() || id->text.empty()) return true;
                // A name that is no text names nothing, and clears none.
                if (name && name->is_string()) names.names[id->text] = name->text;
                return true;
            });
        } catch (const models::ReadError&) {
            // An unreadable index names nothing; the rollouts are read as they are.
        }
    }
    const auto found = names.names.find(thread_id);
    return found == names.names.end() ? std::string() : found->second;
}

}  // namespace wendlow::sources
