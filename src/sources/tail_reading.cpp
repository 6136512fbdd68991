// The reader states that a reading leaves for the next one, as JSON text, and
// which built-in sources can be read on from where they stopped.

#include "sources/tail_reading.hpp"

#include <stdexcept>

#include "sources/agent_readers.hpp"
#include "sources/jsonl_adapters.hpp"

namespace wendlow::sources {

namespace {

json::Json parsed_state(const std::string& text) {
    std::optional<json::Json> value = json::try_parse_json(text);
    if (!value || !value->is_object()) throw std::invalid_argument("unreadable reader state");
    return std::move(*value);
}

std::string string_member(const json::Json& object, std::string_view name) {
    const json::Json* value = object.find(name);
    if (!value || !value->is_string()) throw std::invalid_argument("unreadable reader state");
    return value->text;
}

}  // namespace

std::string SessionState::to_text() const {
    json::Json object = json::Json::object();
    object.set("cwd", json::Json::string(cwd));
    object.set("session_id", json::Json::string(session_id));
    object.set("title", json::Json::string(title));
    return json::to_ascii_sorted_json(object);
}

SessionState SessionState::from_text(const std::string& text) {
    const json::Json object = parsed_state(text);
    return SessionState{string_member(object, "session_id"), string_member(object, "cwd"),
                        string_member(object, "title")};
}

NoState NoState::from_text(const std::string& text) {
    parsed_state(text);
    return {};
}

ResumableReader builtin_resumable_reader(const std::string& source) {
    if (source == "codex") return codex_messages_from;
    if (source == "claude") {
        return [](const std::string& path, const ReadResume& from, const models::MessageSink& sink) {
            if (is_claude_history_file(path)) return claude_history_messages_from(path, from, sink);
            return claude_messages_from(path, from, sink);
        };
    }
    if (source == "amp") {
        // Amp's thread files are whole JSON documents, rewritten as a thread
        // goes on: read whole, with nothing to go on from (offset 0).
        return [](const std::string& path, const ReadResume& from, const models::MessageSink& sink) {
            if (!is_amp_thread_file(path)) return amp_history_messages_from(path, from, sink);
            amp_thread_messages(path, sink);
            return ReadResume{};
        };
    }
    if (source == "pi" || source == "omp" || source == "droid") {
        return [source](const std::string& path, const ReadResume& from, const models::MessageSink& sink) {
            return agent_jsonl_messages_from(path, source, from, sink);
        };
    }
    return {};
}

}  // namespace wendlow::sources
