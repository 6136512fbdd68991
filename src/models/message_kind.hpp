#pragma once
// What a stored message is in the conversation: what the user typed, what
// the assistant said, or tool traffic (a call the assistant made, a result
// handed back to it). Tool traffic keeps its role in the index, so search
// sees it as before; readers mark it in the message's metadata under
// TOOL_METADATA_KEY.

#include <string_view>

namespace wendlow::models {

enum class MessageKind { User, Assistant, ToolCall, ToolResult, Other };

inline constexpr std::string_view TOOL_METADATA_KEY = "tool";
inline constexpr std::string_view TOOL_CALL = "call";
inline constexpr std::string_view TOOL_RESULT = "result";

// The kind of a stored row from its role and its metadata JSON text (as
// stored, with sorted keys). Metadata that does not read as a JSON object
// marks nothing.
MessageKind message_kind(std::string_view role, std::string_view metadata_json);

// "user", "assistant", "tool call", "tool result"; `role` itself for Other.
std::string_view kind_label(MessageKind kind, std::string_view role);

// The key of a kind in JSON output: "user", "assistant", "tool_call",
// "tool_result", "other".
std::string_view kind_key(MessageKind kind);

inline bool is_tool_traffic(MessageKind kind) {
    return kind == MessageKind::ToolCall || kind == MessageKind::ToolResult;
}

}  // namespace wendlow::models
