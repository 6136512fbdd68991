// The JSONL line reader under every transcript adapter: the input is one
// transcript file, read by each adapter in turn and by the line splitter
// with a small line limit.

#include "sources/jsonl_adapters.hpp"

#include <cstdint>

#include "extract/jsonl_reader.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wendlow;
    const std::string& path = fuzz::scratch_file(fuzz::as_text(data, size), ".jsonl");
    static const fuzz::ScratchCleanup cleanup(path);
    std::size_t kept = 0;
    const models::MessageSink sink = [&](models::ThreadMessage&& message) {
        kept += message.text.size();
        return true;
    };
    sources::codex_messages(path, sink);
    sources::claude_messages(path, sink);
    sources::agent_jsonl_messages(path, "pi", sink);
    sources::amp_history_messages(path, sink);
    sources::custom_jsonl_messages(path, "custom", sink);
    std::int64_t last = 0;
    extract::for_each_line(
        path,
        [&](std::int64_t number, std::string_view line) {
            if (number <= last || line.size() > 64) std::abort();
            last = number;
            return true;
        },
        64);
    return 0;
}
