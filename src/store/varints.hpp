#pragma once
// Varints as the index's own tables store them: 7 bits a byte, lowest first,
// the high bit set on every byte but the last.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wendlow::store {

// Writes at most 10 bytes at `out` and returns how many.
inline std::size_t put_varint(std::uint64_t value, char* out) {
    std::size_t count = 0;
    while (value >= 0x80) {
        out[count++] = static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out[count++] = static_cast<char>(value);
    return count;
}

inline void append_varint(std::string& out, std::uint64_t value) {
    char bytes[10];
    out.append(bytes, put_varint(value, bytes));
}

// Calls `visit` with each varint of `bytes` in turn.
template <typename Visit>
void for_each_varint(std::string_view bytes, Visit visit) {
    std::uint64_t value = 0;
    int bits = 0;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // A damaged blob may run on past 64 bits; the extra bits are dropped.
        if (bits < 64) value |= static_cast<std::uint64_t>(byte & 0x7F) << bits;
        if (byte & 0x80) {
            bits += 7;
            continue;
        }
        visit(value);
        value = 0;
        bits = 0;
    }
}

}  // namespace wendlow::store
