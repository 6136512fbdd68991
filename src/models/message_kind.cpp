/*
 * Sorts a stored row into a kind and names that kind for people and for JSON. A recognised tool
 * mark in the metadata wins over the role, which decides only when there is none. The two naming
 * functions differ in their spelling of tool kinds and in what they return for Other.
 */
#include "models/message_kind.hpp"

#include "json/json.hpp"

namespace wendlow::models {

namespace {

// Most rows carry no tool mark: a look for the key's text spares them the
// parse.
bool may_hold_tool_mark(std::string_view metadata_json) {
    // Only a cheap filter: {"name":"tool"} passes too, and the parse then finds no such key.
    return metadata_json.find("\"tool\"") != std::string_view::npos;
}

}  // namespace

MessageKind message_kind(std::string_view role, std::string_view metadata_json) {
    if (may_hold_tool_mark(metadata_json)) {
        const std::optional<json::Json> metadata = json::try_parse_json(metadata_json);
        const json::Json* mark = metadata ? metadata->find(TOOL_METADATA_KEY) : nullptr;
        if (mark && mark->is_string()) {
            if (mark->text == TOOL_CALL) return MessageKind::ToolCall;
            if (mark->text == TOOL_RESULT) return MessageKind::ToolResult;
        }
    }
    // An unknown mark, such as {"tool":"x"}, also ends up here.
    if (role == "user") return MessageKind::User;
    if (role == "assistant") return MessageKind::Assistant;
    return MessageKind::Other;
}

std::string_view kind_label(MessageKind kind, std::string_view role) {
    switch (kind) {
        case MessageKind::User:
            return "user";
        case MessageKind::Assistant:
            return "assistant";
        case MessageKind::ToolCall:
            return "tool call";
        case MessageKind::ToolResult:
            return "tool result";
        case MessageKind::Other:
            break;
    }
    // This view borrows the caller's text, which must outlive it.
    return role;
}

std::string_view kind_key(MessageKind kind) {
    switch (kind) {
        case MessageKind::User:
            return "user";
        case MessageKind::Assistant:
            return "assistant";
        case MessageKind::ToolCall:
            return "tool_call";
        case MessageKind::ToolResult:
            return "tool_result";
        case MessageKind::Other:
            break;
    }
    return "other";
}

}  // namespace wendlow::models
