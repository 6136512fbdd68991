#pragma once
// A row's length as FTS5 keeps it: the sum of its column sizes, stored in the
// full-text table's "_docsize" table as one SQLite varint per column. bm25
// reads it for every row it scores, so the ranking code reads it straight from
// there rather than through FTS5's lookup from the top of the table.

#include <optional>

namespace wendlow::store {

// The sum of the `columns` sizes in a docsize blob, decoded as FTS5 decodes
// them; nullopt when the blob is not as expected.
std::optional<int> decode_fts_row_length(const unsigned char* blob, int bytes, int columns);

}  // namespace wendlow::store
