// The Cursor and OpenCode readers over a database file built from the input:
// any bytes, valid database or not, give messages or nothing, never a crash.

#include <cstdint>

#include "fuzz_support.hpp"
#include "sources/cursor_reader.hpp"
#include "sources/opencode_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wendlow;
    const std::string& path = fuzz::scratch_file(fuzz::as_text(data, size), ".db");
    static const fuzz::ScratchCleanup cleanup(path);
    std::size_t kept = 0;
    const models::MessageSink sink = [&](models::ThreadMessage&& message) {
        kept += message.text.size();
        return true;
    };
    sources::cursor_messages(path, sink);
    sources::opencode_messages(path, sink);
    sources::opencode_db_has_messages(path);
    return 0;
}
