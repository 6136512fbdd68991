// The resume template parser and formatter: the input is a template; parsing
// either succeeds or throws TemplateSyntaxError, and expansion answers a text
// or nothing.

#include <cstdint>
#include <cstdlib>

#include "fuzz_support.hpp"
#include "present/resume_command_template.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wendlow;
    const std::string_view text = fuzz::as_text(data, size);
    bool parsed = true;
    try {
        (void)present::parse_resume_template(text);
    } catch (const present::TemplateSyntaxError&) {
        parsed = false;
    }
    const auto expanded = present::expand_resume_template(text, "codex", "'sess-1'", "'/work/a b'");
    if (expanded && !parsed) std::abort();
    return 0;
}
