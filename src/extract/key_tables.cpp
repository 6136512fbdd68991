/*
 * Sorts object keys into classes by reducing each to bare a-z and 0-9, then looking the result up
 * in the header's tables. Structural names must match whole, while sensitive and noisy parts match
 * anywhere inside. Text part types skip the reduction and are compared as given.
 */
#include "extract/key_tables.hpp"

#include <algorithm>

#include "unicode/unicode.hpp"

namespace wendlow::extract {

namespace {

bool is_kept_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// A table entry must not be empty, as find would locate it in every key.
template <std::size_t N>
bool contains_any(std::string_view normalized, const std::array<std::string_view, N>& parts) {
    return std::any_of(parts.begin(), parts.end(), [&](std::string_view part) {
        return normalized.find(part) != std::string_view::npos;
    });
}

template <std::size_t N>
bool equals_any(std::string_view normalized, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), normalized) != names.end();
}

}  // namespace

std::string normalize_key(std::string_view key) {
    bool ascii =
        std::all_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Lower-casing a non-ASCII character can yield ASCII letters (the Kelvin
    // sign becomes k), so only all-ASCII keys take the shortcut.
    std::string lowered = ascii ? std::string(key) : unicode::unicode_lower(key);
    std::string out;
    out.reserve(lowered.size());
    for (char c : lowered) {
        // Capitals on the ASCII shortcut are still unfolded; without this step the filter would
        // drop them, turning "messageId" into "messaged".
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (is_kept_char(c)) out.push_back(c);
    }
    return out;
}

bool is_sensitive_key(std::string_view key) { return contains_any(normalize_key(key), SENSITIVE_KEY_PARTS); }

bool is_noisy_key(std::string_view key) { return contains_any(normalize_key(key), NOISY_KEY_PARTS); }

bool is_structural_key(std::string_view key) { return equals_any(normalize_key(key), STRUCTURAL_KEY_NAMES); }

KeyClass classify_key(std::string_view key) {
    std::string normalized = normalize_key(key);
    if (equals_any(normalized, STRUCTURAL_KEY_NAMES)) return KeyClass::Structural;
    // Sensitive is tested before noisy, so "imageToken" is Sensitive though it also contains
    // "image".
    if (contains_any(normalized, SENSITIVE_KEY_PARTS)) return KeyClass::Sensitive;
    if (contains_any(normalized, NOISY_KEY_PARTS)) return KeyClass::Noisy;
    return KeyClass::Kept;
}

// Exact bytes count: "input_text" matches, "Input_Text" does not.
bool is_text_part_type(std::string_view type) { return equals_any(type, TEXT_PART_TYPES); }

}  // namespace wendlow::extract
