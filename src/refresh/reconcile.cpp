// Matching a file's records with its stored rows.
//
// The stored rows are held only as ids and hashes of their keys, so that a
// file of any size costs a few dozen bytes a row; a hash that collides only
// offers a wrong candidate, and compare_row, which reads the row itself,
// turns it into a rewrite. Nothing here relies on two hashes differing.
//
// A record is inserted (handed to `append`) only when no unmatched row holds
// its key, or that row is deleted first: the batch inserts with INSERT OR
// REPLACE, and must replace nothing but what a plain reading would replace
// (an earlier record of the same file under the same key).

#include "refresh/reconcile.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "json/json.hpp"
#include "models/message_sink.hpp"

namespace wendlow::refresh {

namespace {

std::uint64_t hash_of(std::string_view text) { return std::hash<std::string_view>{}(text); }

std::uint64_t message_hash(std::string_view thread_id, std::string_view message_id) {
    return hash_of(thread_id) * 0x9E3779B97F4A7C15ull ^ hash_of(message_id);
}

enum class RowState : std::uint8_t { Unmatched, Kept, Gone };

// Hashes of one key per stored row, sorted for lookup.
struct KeyEntry {
    std::uint64_t hash = 0;
    std::uint32_t row = 0;
    bool operator<(const KeyEntry& other) const {
        return hash != other.hash ? hash < other.hash : row < other.row;
    }
};

std::vector<KeyEntry> sorted(std::vector<KeyEntry> entries) {
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Where a session stands in the file's order: the highest id kept so far,
// and whether a record of it was inserted.
struct SessionOrder {
    std::int64_t last_kept = std::numeric_limits<std::int64_t>::min();
    bool inserted = false;
};

class Reconciler {
public:
    Reconciler(store::ThreadStore& store, const std::string& source, const std::string& path,
               StoredRows stored)
        : store_(store) {
        if (stored == StoredRows::None) return;
        std::vector<KeyEntry> keys;
        std::vector<KeyEntry> messages;
        store.for_each_file_row(source, path, [&](const store::StoredRowKey& row) {
            const auto index = static_cast<std::uint32_t>(ids_.size());
            ids_.push_back(row.id);
            session_hashes_.push_back(hash_of(row.thread_id));
            keys.push_back({hash_of(row.doc_key), index});
            messages.push_back({message_hash(row.thread_id, row.message_id), index});
        });
        states_.assign(ids_.size(), RowState::Unmatched);
        by_key_ = sorted(std::move(keys));
        by_message_ = sorted(std::move(messages));
    }

    bool take(models::ThreadMessage&& record, const models::MessageSink& append) {
        ++counts_.records;
        if (ids_.empty()) return append(std::move(record));
        const std::string key = record.doc_key();
        const std::uint64_t key_hash = hash_of(key);
        SessionOrder& order = sessions_[hash_of(record.thread_id)];
        // A key met twice in one reading: the later record replaces the
        // earlier one when inserted, as it does in a plain reading.
        if (!seen_keys_.insert(key_hash).second) return insert(std::move(record), order, append);
        const std::optional<std::uint32_t> by_key = unmatched_with_key(key_hash);
        std::optional<std::uint32_t> candidate = by_key;
        if (!candidate) candidate = only_row_of_message(message_hash(record.thread_id, record.message_id));
        if (candidate && !order.inserted && ids_[*candidate] > order.last_kept &&
            keep(*candidate, record, key)) {
            order.last_kept = ids_[*candidate];
            ++counts_.kept;
            return true;
        }
        // The unmatched row under this key goes before the record takes
        // the key, so the insert replaces nothing of this file's.
        if (by_key && states_[*by_key] == RowState::Unmatched) {
            store_.delete_rows({ids_[*by_key]});
            states_[*by_key] = RowState::Gone;
        }
        return insert(std::move(record), order, append);
    }

    // `unread`: sessions the reader could not read this time, whose rows
    // stay as they are rather than count as gone from the file.
    ReconcileCounts finish(const std::vector<std::string>& unread) {
        std::unordered_set<std::uint64_t> kept_sessions;
        for (const std::string& thread_id : unread) kept_sessions.insert(hash_of(thread_id));
        std::vector<std::int64_t> unmatched;
        for (std::size_t i = 0; i < ids_.size(); ++i) {
            if (states_[i] != RowState::Unmatched) continue;
            // A hash shared with another session only keeps a row that a
            // later reading brings in line; it never deletes one.
            if (kept_sessions.count(session_hashes_[i]) != 0) continue;
            unmatched.push_back(ids_[i]);
        }
        store_.delete_rows(unmatched);
        return counts_;
    }

private:
    bool insert(models::ThreadMessage&& record, SessionOrder& order, const models::MessageSink& append) {
        order.inserted = true;
        return append(std::move(record));
    }

    // Keeps row `index` for the record, moving or rewriting it as needed;
    // false when the row cannot be kept.
    bool keep(std::uint32_t index, const models::ThreadMessage& record, const std::string& key) {
        const std::int64_t id = ids_[index];
        const std::string metadata = json::to_ascii_sorted_json(record.metadata);
        const store::RowDifference difference = store_.compare_row(id, record, key, metadata);
        if (difference == store::RowDifference::Missing) {
            states_[index] = RowState::Gone;
            return false;
        }
        if (difference != store::RowDifference::Same) {
            const std::optional<std::int64_t> owner = store_.doc_key_owner(key);
            if (owner && *owner != id) return false;
            if (difference == store::RowDifference::Moved) {
                store_.move_row(id, key, record.line);
            } else {
                store_.rewrite_row(id, record, key, metadata);
            }
        }
        states_[index] = RowState::Kept;
        return true;
    }

    std::optional<std::uint32_t> unmatched_with_key(std::uint64_t hash) const {
        auto it = std::lower_bound(by_key_.begin(), by_key_.end(), KeyEntry{hash, 0});
        for (; it != by_key_.end() && it->hash == hash; ++it) {
            if (states_[it->row] == RowState::Unmatched) return it->row;
        }
        return std::nullopt;
    }

    // The row of this session and message id when it is the only one and
    // still unmatched: a message id that repeats gives no safe pairing.
    std::optional<std::uint32_t> only_row_of_message(std::uint64_t hash) const {
        const auto range =
            std::equal_range(by_message_.begin(), by_message_.end(), KeyEntry{hash, 0},
                             [](const KeyEntry& a, const KeyEntry& b) { return a.hash < b.hash; });
        if (range.second - range.first != 1) return std::nullopt;
        const std::uint32_t row = range.first->row;
        return states_[row] == RowState::Unmatched ? std::optional<std::uint32_t>(row) : std::nullopt;
    }

    store::ThreadStore& store_;
    std::vector<std::int64_t> ids_;
    std::vector<std::uint64_t> session_hashes_;
    std::vector<RowState> states_;
    std::vector<KeyEntry> by_key_;
    std::vector<KeyEntry> by_message_;
    std::unordered_set<std::uint64_t> seen_keys_;
    std::unordered_map<std::uint64_t, SessionOrder> sessions_;
    ReconcileCounts counts_;
};

}  // namespace

ReconcileCounts reconcile_file(store::ThreadStore& store, const std::string& source, const std::string& path,
                               const WholeRead& read, const models::MessageSink& append, StoredRows stored) {
    Reconciler reconciler(store, source, path, stored);
    read([&](models::ThreadMessage&& record) { return reconciler.take(std::move(record), append); });
    return reconciler.finish(models::unread_sessions());
}

}  // namespace wendlow::refresh
