#pragma once
// Terminal output as a pipe would have shown it: the same text without the
// escape codes that colour it.

#include <string>

namespace wendlow::testing {

// The text with every CSI sequence ("\x1b[" ... final byte) removed.
inline std::string without_escapes(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            i += 2;
            while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace wendlow::testing
