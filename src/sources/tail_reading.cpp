// The reader states that a reading leaves for the next one, as JSON text.

#include "sources/tail_reading.hpp"

#include <stdexcept>

namespace wendlow::sources {

namespace {

// Text that is no JSON and JSON that is no object, such as "[]", end in the same exception, so a
// caller has one refusal to handle.
json::Json parsed_state(const std::string& text) {
    std::optional<json::Json> value = json::try_parse_json(text);
    if (!value || !value->is_object()) throw std::invalid_argument("unreadable reader state");
    return std::move(*value);
}

// A missing member is refused rather than read as "", which would resume with a blank id or title.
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

// The initialiser follows the field order of SessionState, not the order in to_text; all three are
// strings, so a swap would still compile.
SessionState SessionState::from_text(const std::string& text) {
    const json::Json object = parsed_state(text);
    return SessionState{string_member(object, "session_id"), string_member(object, "cwd"),
                        string_member(object, "title")};
}

// Parsed only for the exception.
NoState NoState::from_text(const std::string& text) {
    parsed_state(text);
    return {};
}

}  // namespace wendlow::sources
