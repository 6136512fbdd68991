#pragma once
// One row of a session file in the format pi, omp and Factory droid share,
// and that OpenClaw writes too: what the readers of those agents have in
// common, with the few places where an agent's own rules differ.

#include <cstdint>
#include <string>

#include "json/json.hpp"
#include "models/message_sink.hpp"
#include "sources/tail_reading.hpp"

namespace wendlow::sources {

struct AgentRowRules {
    std::string source;
    // A header without a title names the session after its cwd's folder;
    // without this, the first user text names it.
    bool title_from_cwd = true;
    // A title the agent keeps outside the file; it wins over the header's.
    std::string named_title;
    // Takes the agent's own wrapping off a message's content before its text
    // is made (`role` is "user" or "assistant"); none when empty.
    void (*unwrap_content)(const std::string& role, json::Json& content) = nullptr;
    // False for a message whose text is the agent talking to itself; every
    // message with text is kept when empty.
    bool (*keeps_text)(const std::string& role, const std::string& text) = nullptr;
};

// Hands `row` (line `line` of the file whose stem is `stem`) on as a record
// when it is a message with visible text, after updating `state` from a
// session header. Returns what the sink returned (true for rows that give
// no record).
bool agent_session_row(SessionState& state, const std::string& path, const std::string& stem,
                       std::int64_t line, json::Json&& row, const models::MessageSink& out,
                       const AgentRowRules& rules);

}  // namespace wendlow::sources
