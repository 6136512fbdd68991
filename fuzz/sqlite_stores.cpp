// The Cursor and OpenCode readers over a database file built from the input:
// any bytes, valid database or not, give messages, nothing, or the one
// failure of an unreadable store; never a crash.

#include <cstdint>

#include "fuzz_support.hpp"
#include "sources/cursor_reader.hpp"
#include "sources/opencode_reader.hpp"
#include "sqlite/readonly.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wendlow;
    const std::string& path = fuzz::scratch_file(fuzz::as_text(data, size), ".db");
    static const fuzz::ScratchCleanup cleanup(path);
    std::size_t kept = 0;
    const models::MessageSink sink = [&](models::ThreadMessage&& message) {
        kept += message.text.size();
        return true;
    };
    for (const auto reader : {sources::cursor_messages, sources::opencode_messages}) {
        try {
            reader(path, sink);
        } catch (const sqlite::StoreUnreadable&) {
        }
    }
    sources::opencode_db_has_messages(path);
    return 0;
}
