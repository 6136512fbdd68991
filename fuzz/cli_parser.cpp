// The command-line parser: the input is split at NUL bytes into arguments;
// parsing either builds arguments or throws a usage error, and the help and
// usage texts of every level reached can be written.

#include <cstdint>

#include "cli/parser.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wendlow::cli;
    const std::string_view input = wendlow::fuzz::as_text(data, size);
    std::vector<std::string> tokens;
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('\0', start);
        if (end == std::string_view::npos) end = input.size();
        tokens.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    try {
        RawArgs raw = parse_tokens(program_grammar(), tokens);
        (void)usage_text(raw.levels);
        (void)help_text(raw.levels);
        if (raw.help || raw.version) return 0;
        (void)build_args(raw,
                         Defaults{"/nonexistent/index.sqlite", "/nonexistent/sources.json", "/nonexistent"});
    } catch (const UsageError&) {
    }
    return 0;
}
