#include "store/unspaced_scripts.hpp"

namespace wendlow::store {

bool is_unspaced_code_point(char32_t c) {
    return (c >= 0x0E00 && c <= 0x0EFF) ||  // Thai, Lao
           (c >= 0x1000 && c <= 0x109F) ||  // Myanmar
           (c >= 0x1100 && c <= 0x11FF) ||  // Hangul Jamo
           (c >= 0x1780 && c <= 0x17FF) ||  // Khmer
           (c >= 0x3040 && c <= 0x30FF) ||  // Hiragana, Katakana
           (c >= 0x3130 && c <= 0x318F) ||  // Hangul compatibility Jamo
           (c >= 0x31F0 && c <= 0x31FF) ||  // Katakana extensions
           (c >= 0x3400 && c <= 0x4DBF) ||  // Han extension A
           (c >= 0x4E00 && c <= 0x9FFF) ||  // Han
           (c >= 0xAC00 && c <= 0xD7AF) ||  // Hangul syllables
           (c >= 0xF900 && c <= 0xFAFF) ||  // Han compatibility
           (c >= 0xFF66 && c <= 0xFF9F) ||  // half-width Katakana
           (c >= 0x20000 && c <= 0x3FFFF);  // Han extensions B and on
}

bool has_unspaced_script(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    for (std::size_t at = 0; at < size; ++at) {
        const unsigned char lead = bytes[at];
        // Every such script lies above U+0DFF: three or four bytes.
        if (lead < 0xE0) continue;
        if (lead < 0xF0) {
            if (at + 2 >= size) return false;
            const char32_t c = (char32_t(lead & 0x0F) << 12) | (char32_t(bytes[at + 1] & 0x3F) << 6) |
                               char32_t(bytes[at + 2] & 0x3F);
            if ((bytes[at + 1] & 0xC0) == 0x80 && (bytes[at + 2] & 0xC0) == 0x80 && is_unspaced_code_point(c))
                return true;
        } else if (lead < 0xF8) {
            if (at + 3 >= size) return false;
            const char32_t c = (char32_t(lead & 0x07) << 18) | (char32_t(bytes[at + 1] & 0x3F) << 12) |
                               (char32_t(bytes[at + 2] & 0x3F) << 6) | char32_t(bytes[at + 3] & 0x3F);
            if ((bytes[at + 1] & 0xC0) == 0x80 && is_unspaced_code_point(c)) return true;
        }
    }
    return false;
}

}  // namespace wendlow::store
