/*
 * Sums the column sizes of one docsize blob by decoding one varint per column, and accepts the
 * blob only when they fill it exactly.
 */
#include "store/fts_row_length.hpp"

#include <cstdint>

namespace wendlow::store {

std::optional<int> decode_fts_row_length(const unsigned char* blob, int bytes, int columns) {
    int total = 0;
    int offset = 0;
    for (int column = 0; column < columns; ++column) {
        std::uint64_t value = 0;
        int used = 0;
        while (true) {
            if (offset + used >= bytes) return std::nullopt;
            const unsigned char byte = blob[offset + used];
            ++used;
            // The ninth byte gives all eight bits and ends the varint whatever its high bit.
            if (used == 9) {
                value = (value << 8) | byte;
                break;
            }
            // Seven bits per byte, high bit set while more follow: 0x81 0x00 gives (1 << 7) | 0 =
            // 128.
            value = (value << 7) | (byte & 0x7F);
            if (!(byte & 0x80)) break;
        }
        offset += used;
        // FTS5 reads these as 32-bit varints, keeping 31 bits of the longer ones.
        const auto size = static_cast<std::uint32_t>(used > 3 ? (value & 0x7FFFFFFF) : value);
        total += static_cast<int>(size);
    }
    if (offset != bytes) return std::nullopt;
    return total;
}

}  // namespace wendlow::store
