#pragma once
// Zed keeps its agent threads in threads/threads.db inside its data folder:
// one row per thread whose `data` is the thread as JSON, zstd-compressed
// (data_type "zstd") or plain ("json"). Two layouts exist: the agent's
// current one, whose messages are {"User": {...}} and {"Agent": {...}} with
// content lists of {"Text": ...}, {"Thinking": ...}, {"ToolUse": ...} items,
// and the older one, whose messages carry a `role` and `segments` of typed
// parts (or, oldest, a plain `text`). The database is read like Crush's,
// through a private copy when a -wal exists; it never raises database errors.

#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "models/message_sink.hpp"

namespace wendlow::sources {

// Hands the records of one threads.db, source "zed", to `sink`.
void zed_messages(const std::string& path, const models::MessageSink& sink);

// The bytes of one zstd frame; nullopt when they are no zstd data or would
// grow beyond `max_bytes` (which `outcome`, when given, tells apart). Never
// expands much more than `max_bytes`, whatever the frame claims.
enum class ZstdOutcome { Ok, Bad, TooLarge };
std::optional<std::string> zstd_decompress(std::string_view compressed, std::size_t max_bytes,
                                           ZstdOutcome* outcome = nullptr);

// One message of either layout as (role, visible text); role "" when the
// message is neither the user's nor the assistant's.
struct ZedMessage {
    std::string role;
    std::string id;
    std::string text;
};
ZedMessage zed_message(const json::Json& message);

}  // namespace wendlow::sources
