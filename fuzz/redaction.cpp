// Credential masking and the display cuts: any text gives valid UTF-8, titles
// within their limit, and terminal-safe text without control characters.
// (Masking twice may mask more than once: a quoted assignment value directly
// followed by other text is cut at the quote the first time, and the marker
// then reads as an unquoted value. The program masks each text once.)

#include "present/redaction.hpp"

#include <cstdint>
#include <cstdlib>

#include "fuzz_support.hpp"
#include "unicode/unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wendlow;
    const std::string_view text = fuzz::as_text(data, size);
    const std::string masked = present::redact_secrets(text);
    if (!unicode::is_valid_utf8(masked)) std::abort();
    const std::string title = present::sanitize_title(text, 1 + size % 100);
    if (unicode::codepoint_length(title) > 1 + size % 100) std::abort();
    const std::string line = present::compact_for_display(text, size % 50);
    const std::string safe = present::terminal_safe(text);
    for (unsigned char c : safe)
        if (c < 0x20 || c == 0x7F) std::abort();
    // The input's first half as a snippet of the whole.
    (void)present::redact_snippet(text.substr(0, size / 2), {text});
    (void)line;
    return 0;
}
