#pragma once
// The server's message handling as one function: one input line in, at most
// one output line out. It knows JSON-RPC 2.0 and the lifecycle of a tools-only
// Model Context Protocol server; what each tool does comes from the table of
// tools it is given.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"

namespace wendlow::mcp {

// JSON-RPC error codes.
inline constexpr int PARSE_ERROR = -32700;
inline constexpr int INVALID_REQUEST = -32600;
inline constexpr int METHOD_NOT_FOUND = -32601;
inline constexpr int INVALID_PARAMS = -32602;
inline constexpr int INTERNAL_ERROR = -32603;

inline constexpr const char* SERVER_NAME = "wendlow";

// Protocol versions this server speaks, oldest first; the last is offered to
// clients that ask for one it does not know.
const std::vector<std::string>& supported_protocol_versions();

// What a tool answers: structured content with its JSON as text, or a
// failure text the agent can act on.
struct ToolResult {
    json::Json structured;  // an object; unused for an error
    std::string error;      // non-empty: the call failed with this text
    bool is_error() const { return !error.empty(); }
};

// A failure of the tool itself that the agent should read: a session that
// is not found, an empty query, a locked index. The message says what went
// wrong and what to do.
struct ToolFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ToolSpec {
    std::string name;
    std::string title;
    std::string description;
    json::Json input_schema;   // a JSON Schema of an object
    json::Json output_schema;  // a JSON Schema of the structured content
    bool read_only = true;
    // Runs the tool on arguments already checked against `input_schema`.
    // Throws ToolFailure (or any std::exception) when the call fails.
    std::function<ToolResult(const json::Json& arguments)> run;
};

// What one connection remembers between messages.
struct Session {
    bool initialized = false;
    std::string protocol_version;
};

// Handles one input line: a request gets exactly one response line (without
// its line break), a notification or a client's response gets none. Never
// throws: every failure, also of a tool, becomes an error response or an
// isError result.
std::optional<std::string> handle_line(Session& session, std::string_view line,
                                       const std::vector<ToolSpec>& tools);

// The response to a line longer than the server accepts.
std::string too_long_response(std::size_t max_bytes);

}  // namespace wendlow::mcp
