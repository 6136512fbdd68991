// Row lengths in the term index: their chunks of varints, written whole by a
// full build and chunk by chunk for the rows an update changes.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/fts_row_length.hpp"
#include "store/term_index_internal.hpp"

namespace wendlow::store::term_index_internal {

namespace {

// Turns the row sizes kept by FTS5 into chunks of 4096 varints, one value for each id, and back. A
// full build walks the size table once in id order and writes a chunk whenever the ids leave it;
// an update decodes just the chunks that hold changed ids, sets those values and replaces the
// chunks. Both take a length from stored_length and find its place by subtracting the chunk's
// first id, so the position in a chunk stands for the id and ids without a row must be written as
// 0.
std::string encode_lengths(const std::vector<std::uint32_t>& stored) {
    std::string bytes;
    bytes.reserve(stored.size() * 2);
    for (std::uint32_t value : stored) append_varint(bytes, value);
    return bytes;
}

}  // namespace

// A search decodes every chunk a common word touches, so one-byte values take
// the short path.
void decode_lengths_into(std::string_view bytes, std::uint32_t* stored) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* end = p + bytes.size();
    std::size_t n = 0;
    constexpr auto size = static_cast<std::size_t>(TERM_INDEX_LENGTH_CHUNK);
    // The limit on n keeps a chunk with too many values from writing past the end of stored.
    while (p < end && n < size) {
        std::uint64_t value = *p++;
        if (value >= 0x80) {
            // Seven bits a byte, lowest first: the bytes 0xAC 0x02 give 44 + (2 << 7) = 300, the
            // stored form of length 299.
            value &= 0x7F;
            int shift = 7;
            while (p < end) {
                const unsigned char byte = *p++;
                // Bits from shift 64 up are dropped, because shifting a 64-bit value that far is
                // undefined; the bytes are still consumed, so the next value starts in the right
                // place.
                if (shift < 64) value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
                if (!(byte & 0x80)) break;
                shift += 7;
            }
        }
        stored[n++] = static_cast<std::uint32_t>(value);
    }
    // A chunk that ends early leaves the remaining ids without a row instead of with values from
    // the chunk decoded before.
    std::fill(stored + n, stored + size, 0u);
}

namespace {

std::vector<std::uint32_t> decode_lengths(std::string_view bytes) {
    std::vector<std::uint32_t> stored(static_cast<std::size_t>(TERM_INDEX_LENGTH_CHUNK));
    decode_lengths_into(bytes, stored.data());
    return stored;
}

// A row's length + 1 from FTS5's docsize row, 0 when it is not as expected
// (the search then ranks from FTS5, which reports any damage itself).
std::uint32_t stored_length(const sqlite::Statement& docsize, int column) {
    const std::string_view blob = docsize.blob_view(column);
    const std::optional<int> length = decode_fts_row_length(
        reinterpret_cast<const unsigned char*>(blob.data()), static_cast<int>(blob.size()), FTS_COLUMNS);
    // The added 1 tells an empty row, stored as 1, from no row, stored as 0; a length of 12 is
    // stored as 13. A size that cannot be decoded ends up as 0, the same as a missing row.
    return length && *length >= 0 ? static_cast<std::uint32_t>(*length) + 1 : 0;
}

}  // namespace

void write_lengths(sqlite::Database& db) {
    sqlite::Statement insert_lengths(db,
                                     "INSERT INTO term_index_lengths (first_id, lengths) VALUES (?1, ?2)");
    std::vector<std::uint32_t> stored;
    std::int64_t chunk_first = 0;
    auto flush_lengths = [&] {
        if (stored.empty()) return;
        stored.resize(static_cast<std::size_t>(TERM_INDEX_LENGTH_CHUNK), 0);
        insert_lengths.bind(1, chunk_first).bind_blob(2, encode_lengths(stored)).run();
        insert_lengths.reset();
        stored.clear();
    };
    // The order by id brings all rows of a chunk together, so each chunk is filled in one stretch
    // and inserted once.
    sqlite::Statement docsizes(db, "SELECT id, sz FROM messages_fts_docsize ORDER BY id");
    while (docsizes.step()) {
        const std::int64_t id = docsizes.integer(0);
        const std::int64_t first = length_chunk_of(id);
        // The empty check is what opens the first chunk: chunk_first starts at 0, which is also
        // the first id of a real chunk, so comparing ids alone would miss it.
        if (stored.empty() || first != chunk_first) {
            flush_lengths();
            chunk_first = first;
            stored.assign(static_cast<std::size_t>(TERM_INDEX_LENGTH_CHUNK), 0);
        }
        stored[static_cast<std::size_t>(id - chunk_first)] = stored_length(docsizes, 1);
    }
    // The last chunk has no later row to push it out.
    flush_lengths();
}

void update_lengths(sqlite::Database& db, const std::vector<std::int64_t>& removed,
                    const std::vector<std::int64_t>& added) {
    // An id both removed and added is handled once and gets its new length, because the search in
    // added decides.
    std::vector<std::int64_t> ids = removed;
    ids.insert(ids.end(), added.begin(), added.end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    sqlite::Statement read_chunk(db, "SELECT lengths FROM term_index_lengths WHERE first_id = ?1");
    sqlite::Statement write_chunk(
        db, "INSERT OR REPLACE INTO term_index_lengths (first_id, lengths) VALUES (?1, ?2)");
    sqlite::Statement docsize(db, "SELECT sz FROM messages_fts_docsize WHERE id = ?1");
    std::size_t i = 0;
    while (i < ids.size()) {
        const std::int64_t first = length_chunk_of(ids[i]);
        read_chunk.bind(1, first);
        // A chunk not stored yet, as when new ids pass a multiple of 4096, starts out as all
        // zeros.
        std::vector<std::uint32_t> stored = read_chunk.step()
                                                ? decode_lengths(read_chunk.blob_view(0))
                                                : std::vector<std::uint32_t>(TERM_INDEX_LENGTH_CHUNK, 0);
        read_chunk.reset();
        for (; i < ids.size() && length_chunk_of(ids[i]) == first; ++i) {
            std::uint32_t value = 0;
            // The search needs added in ascending order; removed may come in any order, since only
            // the merged copy is walked.
            if (std::binary_search(added.begin(), added.end(), ids[i])) {
                docsize.bind(1, ids[i]);
                // An added id without a size row keeps 0.
                if (docsize.step()) value = stored_length(docsize, 0);
                docsize.reset();
            }
            stored[static_cast<std::size_t>(ids[i] - first)] = value;
        }
        // The whole chunk is replaced, even when the removals leave nothing but zeros in it.
        write_chunk.bind(1, first).bind_blob(2, encode_lengths(stored)).run();
        write_chunk.reset();
    }
}

}  // namespace wendlow::store::term_index_internal
