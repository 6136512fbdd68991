// Reading the term index for a search: a listed term's row count, its rows
// with their counts, and the rows' lengths.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "store/term_index.hpp"
#include "store/term_index_internal.hpp"

namespace wendlow::store {

using term_index_internal::decode_lengths_into;
using term_index_internal::length_chunk_of;

std::optional<std::int64_t> listed_term_rows(sqlite::Database& db, std::string_view term) {
    sqlite::Statement query(db, "SELECT rows FROM term_index_terms WHERE term = ?1");
    query.bind(1, term);
    if (!query.step()) return std::nullopt;
    return query.integer(0);
}

// The term's chunks from the one that holds ?2 (or the first after it) on.
TermRowCursor::TermRowCursor(sqlite::Database& db, std::string_view term)
    : chunks_(db,
              "SELECT first_id, last_id, postings FROM term_index_rows WHERE term = ?1 AND first_id >= "
              "coalesce((SELECT max(first_id) FROM term_index_rows WHERE term = ?1 AND first_id <= ?2), ?2) "
              "ORDER BY first_id") {
    chunks_.bind(1, term);
    chunks_.bind(2, std::numeric_limits<std::int64_t>::min());
}

void TermRowCursor::seek(std::int64_t id) {
    TermRow row;
    if (!peek(row) || row.id >= id) return;
    // Far past the chunk at hand (beyond a few chunks of its span): start
    // again from the chunk that holds it. Nearer, stepping on to the next
    // chunks costs less than a new search of the chunks.
    const std::uint64_t span =
        static_cast<std::uint64_t>(chunk_last_) - static_cast<std::uint64_t>(chunk_first_);
    if (id > chunk_last_ &&
        (static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(chunk_last_)) / 4 > span) {
        chunks_.rewind();
        chunks_.bind(2, id);
        bytes_ = {};
        offset_ = 0;
        pending_.reset();
    }
    // The rows below it go by the fast decoding of take_counts, which writes
    // none of them (no id is both at least `id` and below it) and keeps the
    // first at or above it for the next call.
    take_counts(id, id - 1, nullptr);
}

bool TermRowCursor::load_chunk() {
    while (offset_ >= bytes_.size()) {
        // A finished statement stepped again would start over.
        if (finished_ || !chunks_.step()) {
            finished_ = true;
            bytes_ = {};
            offset_ = 0;
            return false;
        }
        id_ = chunks_.integer(0);
        chunk_first_ = id_;
        chunk_last_ = chunks_.integer(1);
        bytes_ = chunks_.blob_view(2);
        offset_ = 0;
    }
    return true;
}

std::uint64_t TermRowCursor::read_varint() {
    std::uint64_t value = 0;
    int shift = 0;
    while (offset_ < bytes_.size()) {
        const auto byte = static_cast<unsigned char>(bytes_[offset_++]);
        if (shift < 64) value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) break;
        shift += 7;
    }
    return value;
}

bool TermRowCursor::peek(TermRow& row) {
    if (!pending_) {
        TermRow next_row;
        if (!next(next_row)) return false;
        pending_ = next_row;
    }
    row = *pending_;
    return true;
}

bool TermRowCursor::next(TermRow& row) {
    if (pending_) {
        row = *pending_;
        pending_.reset();
        return true;
    }
    if (!load_chunk()) return false;
    const std::uint64_t value = read_varint();
    id_ += static_cast<std::int64_t>(value >> 2);
    row.id = id_;
    const auto code = static_cast<std::uint32_t>(value & 3);
    row.count = code != 0 ? code : static_cast<std::uint32_t>(read_varint() + 4);
    return true;
}

bool TermRowCursor::take_counts(std::int64_t first_id, std::int64_t last_id, std::uint32_t* counts) {
    if (pending_) {
        if (pending_->id > last_id) return true;
        if (pending_->id >= first_id) counts[pending_->id - first_id] += pending_->count;
        pending_.reset();
    }
    // The common case decoded inline: a one-byte row (a gap below 32 and a
    // count below 4) is most of a common word's rows. Position and id stay in
    // locals through a chunk.
    while (load_chunk()) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(bytes_.data());
        const std::size_t size = bytes_.size();
        std::size_t offset = offset_;
        std::int64_t id = id_;
        const auto read = [&]() {
            std::uint64_t value = 0;
            int shift = 0;
            while (offset < size) {
                const unsigned char byte = bytes[offset++];
                if (shift < 64) value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
                if (!(byte & 0x80)) break;
                shift += 7;
            }
            return value;
        };
        while (offset < size) {
            const std::uint64_t value = bytes[offset] < 0x80 ? bytes[offset++] : read();
            id += static_cast<std::int64_t>(value >> 2);
            auto count = static_cast<std::uint32_t>(value & 3);
            if (count == 0) count = static_cast<std::uint32_t>(read() + 4);
            if (id > last_id) {
                // Left for the next call, as next() would find it.
                pending_ = TermRow{id, count};
                offset_ = offset;
                id_ = id;
                return true;
            }
            if (id >= first_id) counts[id - first_id] += count;
        }
        offset_ = offset;
        id_ = id;
    }
    return false;
}

RowLengthCursor::RowLengthCursor(sqlite::Database& db)
    : chunk_(db, "SELECT lengths FROM term_index_lengths WHERE first_id = ?1") {}

void RowLengthCursor::fill(std::int64_t first_id, std::int64_t last_id, std::uint32_t* stored) {
    std::int64_t id = first_id;
    while (id <= last_id) {
        length_of(id);
        const std::int64_t chunk_last = std::min(last_id, first_id_ + TERM_INDEX_LENGTH_CHUNK - 1);
        std::copy(stored_.begin() + (id - first_id_), stored_.begin() + (chunk_last - first_id_ + 1),
                  stored + (id - first_id));
        if (chunk_last == last_id) break;  // last_id may be the highest id there can be
        id = chunk_last + 1;
    }
}

std::optional<std::uint32_t> RowLengthCursor::length_of(std::int64_t id) {
    const std::int64_t first = length_chunk_of(id);
    if (first != first_id_) {
        chunk_.reset();
        chunk_.bind(1, first);
        stored_.resize(static_cast<std::size_t>(TERM_INDEX_LENGTH_CHUNK));
        if (chunk_.step()) {
            decode_lengths_into(chunk_.blob_view(0), stored_.data());
        } else {
            std::fill(stored_.begin(), stored_.end(), 0u);
        }
        chunk_.reset();
        first_id_ = first;
    }
    const std::uint32_t value = stored_[static_cast<std::size_t>(id - first)];
    if (value == 0) return std::nullopt;
    return value - 1;
}

}  // namespace wendlow::store
