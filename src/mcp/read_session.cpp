/*
 * Builds one page of a stored session's messages as JSON and holds the two schemas that describe
 * the call and its answer. read_session_page checks the numeric arguments, resolves the id to one
 * session, then walks the messages up to two times: once to find the first that matches the query,
 * once to fill the page. Both walks use the same choice about tool traffic, so the hit found by
 * the first can be the start of the second. The keys set here and the output schema have to change
 * together.
 */
#include "mcp/read_session.hpp"

#include "cli/brief.hpp"
#include "mcp/arguments.hpp"
#include "mcp/protocol.hpp"
#include "present/session_render.hpp"

namespace wendlow::mcp {

namespace {

using json::Json;

// The range of limit stands only in its description, so read_session_page enforces it. The numbers
// 50, 200 and 64 KiB repeat the READ_SESSION_ constants of the header and have to change with
// them.
const char* const INPUT = R"({
  "type": "object",
  "properties": {
    "result_id": {"type": "string", "description": "A search result's result_id (source:session_id), a bare session id, or a unique beginning of a session id."},
    "source": {"type": "string", "description": "The source when result_id is a bare session id or a beginning of one."},
    "offset": {"type": "integer", "description": "How many messages to pass over before the page starts (0, the default, is the first). Take next_offset of the previous page to read on."},
    "limit": {"type": "integer", "default": 50, "description": "Most messages in the page (1 to 200). A page also ends before 64 KiB of text."},
    "query": {"type": "string", "description": "Words to look for: without offset the page starts at the first message holding one of them. first_hit_offset tells where that is."},
    "include_tools": {"type": "boolean", "default": true, "description": "false leaves out tool calls and tool results; offsets then count the other messages only."}
  },
  "required": ["result_id"],
  "additionalProperties": false
})";

// Every top-level key is required, so a missing value is sent as null instead of being left out:
// resume_command, first_hit_offset and next_offset are the three that allow it.
const char* const OUTPUT = R"({
  "type": "object",
  "properties": {
    "source": {"type": "string"},
    "session_id": {"type": "string"},
    "title": {"type": "string"},
    "cwd": {"type": "string"},
    "message_count": {"type": "integer", "description": "Every stored message of the session, tool traffic included."},
    "resume_command": {"type": ["string", "null"]},
    "offset": {"type": "integer", "description": "Where this page starts."},
    "first_hit_offset": {"type": ["integer", "null"], "description": "With query: the offset of the first message holding one of its words, or null when none does."},
    "messages": {
      "type": "array",
      "items": {
        "type": "object",
        "properties": {
          "position": {"type": "integer", "description": "The message's place in the whole session, from 1."},
          "timestamp": {"type": "string"},
          "role": {"type": "string"},
          "kind": {"type": "string", "enum": ["user", "assistant", "tool_call", "tool_result", "other"]},
          "text": {"type": "string", "description": "The stored text, credentials masked."}
        },
        "required": ["position", "timestamp", "role", "kind", "text"]
      }
    },
    "next_offset": {"type": ["integer", "null"], "description": "The offset of the next page, or null at the end."}
  },
  "required": ["source", "session_id", "title", "cwd", "message_count", "resume_command", "offset", "first_hit_offset", "messages", "next_offset"]
})";

Json message_object(const present::ShownMessage& message) {
    Json out = Json::object();
    out.set("position", Json::integer(message.position));
    out.set("timestamp", Json::string(message.timestamp));
    out.set("role", Json::string(message.role));
    out.set("kind", Json::string(std::string(models::kind_key(message.kind))));
    out.set("text", Json::string(message.text));
    return out;
}

}  // namespace

Json read_session_input_schema() { return json::parse_json(INPUT); }
Json read_session_output_schema() { return json::parse_json(OUTPUT); }

Json read_session_page(store::ThreadStore& store, const profiles::ProfileMap& profiles,
                       const Json& arguments) {
    const std::int64_t limit = integer_argument(arguments, "limit").value_or(READ_SESSION_DEFAULT_LIMIT);
    if (limit < 1 || limit > READ_SESSION_MAX_LIMIT)
        throw ToolFailure("limit must be from 1 to " + std::to_string(READ_SESSION_MAX_LIMIT) + ".");
    const std::optional<std::int64_t> given_offset = integer_argument(arguments, "offset");
    if (given_offset && *given_offset < 0) throw ToolFailure("offset must be zero or more.");
    const present::ToolTraffic tools = boolean_argument(arguments, "include_tools").value_or(true)
                                           ? present::ToolTraffic::Keep
                                           : present::ToolTraffic::Leave;
    const std::optional<std::string> query = string_argument(arguments, "query");

    store::SessionKey key;
    try {
        key = cli::resolve_session_key(store, string_argument(arguments, "result_id").value_or(""),
                                       string_argument(arguments, "source"));
    } catch (const cli::SessionLookupError& e) {
        // An id that cannot be resolved is for the agent to correct, so the message is passed on
        // as a ToolFailure, the type meant for texts the agent reads.
        throw ToolFailure(e.what());
    }
    const present::SessionHeader header = present::session_header(
        key.source, key.session_id, store.session_outline(key.source, key.session_id), &profiles);

    // Runs even when an offset is given, because first_hit_offset is reported either way. The
    // index counts only the messages shown under the chosen tool traffic, which makes it a valid
    // offset for the page: if the first hit is the fourth shown message, it is 3.
    std::optional<std::int64_t> first_hit;
    if (query) {
        const std::vector<std::string> words = present::match_words(*query);
        std::int64_t index = 0;
        present::for_each_shown_message(
            store, key.source, key.session_id, tools, [&](present::ShownMessage&& message) {
                // A query that yields no words matches nothing, so the walk reaches the end and
                // first_hit stays empty.
                if (!words.empty() && !present::match_ranges(message.text, words).empty()) {
                    first_hit = index;
                    return false;
                }
                ++index;
                return true;
            });
    }
    const std::int64_t offset = given_offset ? *given_offset : first_hit.value_or(0);

    Json messages = Json::array();
    std::int64_t index = 0;
    std::int64_t taken = 0;
    std::size_t text_bytes = 0;
    std::optional<std::int64_t> next_offset;
    // With tool traffic kept, an offset is a row offset: the range read
    // starts there. Without it, the messages before the page are counted.
    const std::int64_t from = tools == present::ToolTraffic::Keep ? offset + 1 : 1;
    // Positions count from 1 and offsets from 0, so offset 50 reads from position 51 and the
    // counter has to start at 50 to stay in step. The skipping below then has nothing to do.
    if (tools == present::ToolTraffic::Keep) index = offset;
    present::for_each_shown_message(
        store, key.source, key.session_id, tools,
        [&](present::ShownMessage&& message) {
            if (index < offset) {
                ++index;
                return true;
            }
            // Decided before the message is added. The taken > 0 test lets a first message of more
            // than 64 KiB through alone; without it the page would be empty and next_offset would
            // never move on. After 40000 bytes, a message of 30000 would make 70000, over 65536,
            // so it opens the next page.
            const bool full = taken >= limit ||
                              (taken > 0 && text_bytes + message.text.size() > READ_SESSION_MAX_TEXT_BYTES);
            if (full) {
                // Set only when a further message has actually turned up: a session of exactly
                // limit messages, read from 0, ends the walk first and leaves next_offset null.
                next_offset = index;
                return false;
            }
            text_bytes += message.text.size();
            messages.push(message_object(message));
            ++taken;
            ++index;
            return true;
        },
        from);

    Json out = Json::object();
    out.set("source", Json::string(header.source));
    out.set("session_id", Json::string(header.session_id));
    out.set("title", Json::string(header.title));
    out.set("cwd", Json::string(header.cwd));
    out.set("message_count", Json::integer(header.message_count));
    out.set("resume_command",
            header.resume_command.empty() ? Json::null() : Json::string(header.resume_command));
    out.set("offset", Json::integer(offset));
    out.set("first_hit_offset", first_hit ? Json::integer(*first_hit) : Json::null());
    out.set("messages", std::move(messages));
    out.set("next_offset", next_offset ? Json::integer(*next_offset) : Json::null());
    return out;
}

}  // namespace wendlow::mcp
