// JSON-RPC 2.0 framing and the lifecycle of a tools-only Model Context
// Protocol server. Every line is judged on its own: a line that is not JSON,
// not a request, or asks for something unknown gets its error response, and
// the session goes on with the next line.

#include "mcp/protocol.hpp"

#include "mcp/arguments.hpp"

namespace wendlow::mcp {

namespace {

using json::Json;

// The first version that knows tool titles, output schemas and structured
// content; older clients get none of them.
constexpr const char* STRUCTURED_CONTENT_VERSION = "2025-06-18";

// Sent as the `instructions` member of the initialize result. The adjacent literals join into one
// string with nothing between them, so each piece has to end in its own space.
constexpr const char* INSTRUCTIONS =
    "wendlow searches the transcripts of the coding-agent sessions kept on this machine (Codex, Claude "
    "Code, Cursor, pi, omp, Amp, Factory droid, OpenCode, GitHub Copilot CLI, Gemini CLI, Qwen Code, Kimi "
    "CLI, Crush, Goose, Kilo, Cline, Roo Code, Continue, Aider, Zed, OpenClaw, Mistral Vibe, Cursor's agent, "
    "Copilot Chat in VS Code, Hermes agent, OpenHands, Windsurf, Antigravity and custom JSONL sources). Use "
    "`search` to find "
    "earlier sessions about a topic, `brief` with a result_id to summarize one, and `resume` for the "
    "shell command that reopens it. `refresh` brings the index up to date; `sources` and `doctor` tell "
    "what can be read and whether the index is healthy.";

// `id` is copied into the response, so a caller may pass the request's own id. It passes null when
// the request carried no usable one.
Json error_response(const Json& id, int code, const std::string& message) {
    Json error = Json::object();
    error.set("code", Json::integer(code));
    error.set("message", Json::string(message));
    Json response = Json::object();
    response.set("jsonrpc", Json::string("2.0"));
    response.set("id", id);
    response.set("error", std::move(error));
    return response;
}

Json result_response(const Json& id, Json result) {
    Json response = Json::object();
    response.set("jsonrpc", Json::string("2.0"));
    response.set("id", id);
    response.set("result", std::move(result));
    return response;
}

// The id is echoed back in the response, so only forms that can be returned exactly are taken: a
// string, or an integer for which as_int64 gives a value. An explicit null is refused here, which
// keeps `"id": null` from passing as a notification.
bool valid_id(const Json& id) { return id.is_string() || (id.is_integer() && id.as_int64().has_value()); }

// Protocol versions are dates written year first, so comparing them as text orders them by time:
// "2025-11-25" passes, "2025-03-26" does not.
bool knows_structured_content(const Session& session) {
    return session.protocol_version >= STRUCTURED_CONTENT_VERSION;
}

// A request's params: an object, or absent (read as an empty object).
const Json* params_object(const Json& request, bool& malformed) {
    // Static, because its address is returned and must outlive the call.
    static const Json EMPTY = Json::object();
    const Json* params = request.find("params");
    // An explicit null counts as malformed; only a missing member is read as empty. The pointer
    // returned is then not to an object, so the caller has to test `malformed` before using it.
    malformed = params != nullptr && !params->is_object();
    return params == nullptr ? &EMPTY : params;
}

// Settles the version and opens the session. `requested` is dereferenced without a test, so the
// caller must first have made sure that protocolVersion is there and is a string, as answer does.
Json initialize_result(Session& session, const Json& params) {
    const Json* requested = params.find("protocolVersion");
    const auto& versions = supported_protocol_versions();
    // The newest version is the offer when the client's is not in the list: a request for
    // "2024-01-01" is answered with "2025-11-25", one for "2025-03-26" with itself.
    std::string chosen = versions.back();
    for (const std::string& version : versions) {
        if (version == requested->text) chosen = version;
    }
    // answer reads this flag before it lets a tools method through, and the version decides what
    // listings and call results contain. A second initialize is accepted and replaces the version.
    session.initialized = true;
    session.protocol_version = chosen;

    Json tools = Json::object();
    tools.set("listChanged", Json::boolean_value(false));
    Json capabilities = Json::object();
    capabilities.set("tools", std::move(tools));
    Json server_info = Json::object();
    server_info.set("name", Json::string(SERVER_NAME));
    server_info.set("version", Json::string(WENDLOW_VERSION));
    Json result = Json::object();
    result.set("protocolVersion", Json::string(chosen));
    result.set("capabilities", std::move(capabilities));
    result.set("serverInfo", std::move(server_info));
    result.set("instructions", Json::string(INSTRUCTIONS));
    return result;
}

// Lists the tools in the order given, all in one result without a cursor for further pages.
Json tool_listing(const Session& session, const std::vector<ToolSpec>& tools) {
    const bool structured = knows_structured_content(session);
    Json list = Json::array();
    for (const ToolSpec& tool : tools) {
        Json entry = Json::object();
        entry.set("name", Json::string(tool.name));
        if (structured) entry.set("title", Json::string(tool.title));
        entry.set("description", Json::string(tool.description));
        entry.set("inputSchema", tool.input_schema);
        // Held to the same version test as structuredContent in tool_call_result: a client that is
        // shown an output schema expects results that carry the structured form.
        if (structured) entry.set("outputSchema", tool.output_schema);
        Json annotations = Json::object();
        // Set for every version, so clients too old for the top-level title still find it here.
        annotations.set("title", Json::string(tool.title));
        annotations.set("readOnlyHint", Json::boolean_value(tool.read_only));
        if (!tool.read_only) {
            // It only adds to and updates wendlow's own index; running it
            // twice leaves the same index as running it once.
            annotations.set("destructiveHint", Json::boolean_value(false));
            annotations.set("idempotentHint", Json::boolean_value(true));
        }
        // Sent explicitly because a client that finds no value assumes true.
        annotations.set("openWorldHint", Json::boolean_value(false));
        entry.set("annotations", std::move(annotations));
        list.push(std::move(entry));
    }
    Json result = Json::object();
    result.set("tools", std::move(list));
    return result;
}

// Returns the whole `content` array with its single text block, not the bare block.
Json text_block(const std::string& text) {
    Json block = Json::object();
    block.set("type", Json::string("text"));
    block.set("text", Json::string(text));
    Json content = Json::array();
    content.push(std::move(block));
    return content;
}

// A failed call is still a JSON-RPC result, marked by isError, so the message reaches the model
// that made the call. error_response is for requests that never got as far as a tool.
Json tool_error_result(const std::string& message) {
    Json result = Json::object();
    result.set("content", text_block(message));
    result.set("isError", Json::boolean_value(true));
    return result;
}

// The arguments are checked against the schema first, so a tool runs only with arguments that fit
// it.
Json tool_call_result(const Session& session, const ToolSpec& tool, const Json& arguments) {
    if (auto problem = argument_problem(tool.input_schema, arguments))
        return tool_error_result(*problem + " See the tool's inputSchema.");
    ToolResult outcome;
    // Caught here, a tool's exception becomes a tool error; left to handle_line it would be
    // reported as an internal error of the server.
    try {
        outcome = tool.run(arguments);
    } catch (const std::exception& e) {
        outcome.error = e.what();
        // An exception may carry an empty text; for a tool named `search` the message is then "The
        // search tool failed."
        if (outcome.error.empty()) outcome.error = "The " + tool.name + " tool failed.";
    }
    if (outcome.is_error()) return tool_error_result(outcome.error);
    Json result = Json::object();
    // Must come before the next step, which moves `structured` away. The text block gives the same
    // data as one line of JSON to clients of every version.
    result.set("content", text_block(json::to_json_line(outcome.structured)));
    if (knows_structured_content(session)) result.set("structuredContent", std::move(outcome.structured));
    result.set("isError", Json::boolean_value(false));
    return result;
}

// The response to one well-formed request.
Json answer(Session& session, const Json& id, const std::string& method, const Json& request,
            const std::vector<ToolSpec>& tools) {
    // Checked before the method is looked at, so even a ping with an array as params gets
    // INVALID_PARAMS.
    bool malformed_params = false;
    const Json& params = *params_object(request, malformed_params);
    if (malformed_params)
        return error_response(id, INVALID_PARAMS, "Invalid params: params must be an object");

    // ping and initialize are answered ahead of the session test below, so both work before the
    // session is open.
    if (method == "ping") return result_response(id, Json::object());
    if (method == "initialize") {
        const Json* version = params.find("protocolVersion");
        if (version == nullptr || !version->is_string())
            return error_response(id, INVALID_PARAMS,
                                  "Invalid params: initialize needs a protocolVersion string");
        return result_response(id, initialize_result(session, params));
    }
    // Tested before the session state, so an unknown method is reported as such even when
    // initialize has not been sent.
    const bool known = method == "tools/list" || method == "tools/call";
    if (!known) return error_response(id, METHOD_NOT_FOUND, "Method not found: " + method);
    if (!session.initialized)
        return error_response(id, INVALID_REQUEST,
                              "Invalid Request: the server is not initialized; send initialize first");
    if (method == "tools/list") return result_response(id, tool_listing(session, tools));

    const Json* name = params.find("name");
    if (name == nullptr || !name->is_string())
        return error_response(id, INVALID_PARAMS, "Invalid params: tools/call needs the tool's name");
    // Points into `tools` and stays null when no name matches; should two tools share a name, the
    // later one is taken.
    const ToolSpec* tool = nullptr;
    for (const ToolSpec& candidate : tools) {
        if (candidate.name == name->text) tool = &candidate;
    }
    if (tool == nullptr) return error_response(id, INVALID_PARAMS, "Unknown tool: " + name->text);
    static const Json NO_ARGUMENTS = Json::object();
    const Json* arguments = params.find("arguments");
    // Unlike params, a null here counts as absent. The empty object still goes through the schema
    // check, so a tool with required arguments reports the missing one.
    if (arguments == nullptr || arguments->is_null()) arguments = &NO_ARGUMENTS;
    if (!arguments->is_object())
        return error_response(id, INVALID_PARAMS, "Invalid params: arguments must be an object");
    return result_response(id, tool_call_result(session, *tool, *arguments));
}

// Checks the envelope from the outside in: shape, id, version, method. Nullopt means that nothing
// is sent back.
std::optional<Json> handle_message(Session& session, const Json& message,
                                   const std::vector<ToolSpec>& tools) {
    if (message.is_array())
        return error_response(Json::null(), INVALID_REQUEST, "Invalid Request: batches are not supported");
    if (!message.is_object())
        return error_response(Json::null(), INVALID_REQUEST,
                              "Invalid Request: a message must be a JSON object");

    const Json* id = message.find("id");
    const Json* method = message.find("method");
    // An id of the wrong kind can't be echoed, so the error carries null instead.
    if (id != nullptr && !valid_id(*id))
        return error_response(Json::null(), INVALID_REQUEST,
                              "Invalid Request: id must be a string or an integer");
    // Null when there is no id. The checks up to the notification test answer even a message
    // without one, so a missing "jsonrpc" is reported either way.
    const Json reply_id = id ? *id : Json::null();

    const Json* version = message.find("jsonrpc");
    if (version == nullptr || !version->is_string() || version->text != "2.0")
        return error_response(reply_id, INVALID_REQUEST, "Invalid Request: jsonrpc must be \"2.0\"");
    if (method == nullptr) {
        // A client's answer to a request of ours; this server sends none.
        if (id != nullptr && (message.contains("result") || message.contains("error"))) return std::nullopt;
        // Also reached by a result or error without an id, which matches no request.
        return error_response(reply_id, INVALID_REQUEST, "Invalid Request: method is missing");
    }
    if (!method->is_string())
        return error_response(reply_id, INVALID_REQUEST, "Invalid Request: method must be a string");
    // Notifications (initialized, cancelled, progress, ...) are never
    // answered, and none changes what this server does.
    if (id == nullptr) return std::nullopt;
    // `id` is non-null from here on, as messages without one have returned above.
    return answer(session, *id, method->text, message, tools);
}

// True for an empty line too. "\r" counts as blank, so an empty line ending in CRLF draws no parse
// error.
bool blank(std::string_view line) {
    for (char c : line) {
        if (c != ' ' && c != '\t' && c != '\r') return false;
    }
    return true;
}

}  // namespace

// Kept from oldest to newest: initialize_result takes the last entry as its default, so a new
// version belongs at the end.
const std::vector<std::string>& supported_protocol_versions() {
    static const std::vector<std::string> VERSIONS = {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"};
    return VERSIONS;
}

// Turns one input line into at most one output line. Exceptions from parsing and from handling
// become error responses, so one bad line does not end the session.
std::optional<std::string> handle_line(Session& session, std::string_view line,
                                       const std::vector<ToolSpec>& tools) {
    if (blank(line)) return std::nullopt;
    Json message;
    try {
        message = json::parse_json(line);
    } catch (const std::exception& e) {
        // The id is null because nothing could be read from a line that did not parse.
        return json::to_json_line(
            error_response(Json::null(), PARSE_ERROR, std::string("Parse error: ") + e.what()));
    }
    std::optional<Json> response;
    try {
        response = handle_message(session, message, tools);
    } catch (const std::exception& e) {
        // handle_message takes the message as const, so the id is still there after a failure and
        // the client can match the error to its request.
        const Json* id = message.is_object() ? message.find("id") : nullptr;
        response = error_response(id && valid_id(*id) ? *id : Json::null(), INTERNAL_ERROR,
                                  std::string("Internal error: ") + e.what());
    }
    if (!response) return std::nullopt;
    return json::to_json_line(*response);
}

// The id is null because an overlong line is skipped without being stored or parsed. With
// MAX_LINE_BYTES the text names 4194304 bytes.
std::string too_long_response(std::size_t max_bytes) {
    return json::to_json_line(error_response(
        Json::null(), INVALID_REQUEST,
        "Invalid Request: a message line may hold at most " + std::to_string(max_bytes) + " bytes"));
}

}  // namespace wendlow::mcp
