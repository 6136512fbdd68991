// VS Code's chat sessions as documents: the whole-file form read as it
// stands, the change log replayed. Either way only what a message is made
// of is kept as it is read (the ids, times, prompt text and the response's
// parts, a part reduced to its text or its kind so that later changes still
// find the same places), never the attached files, tool details or the
// input box's state that make up most of such a file.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "extract/jsonl_reader.hpp"
#include "extract/text_flatten.hpp"
#include "json/value_rules.hpp"
#include "paths/path_parts.hpp"
#include "sources/json_file.hpp"
#include "sources/vscode_copilot_reader.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

constexpr std::array<std::string_view, 5> SESSION_KEYS = {"sessionId", "creationDate", "lastMessageDate",
                                                          "customTitle", "requests"};
constexpr std::array<std::string_view, 7> REQUEST_KEYS = {"requestId", "responseId", "timestamp", "message",
                                                          "response",  "result",     "isCanceled"};

bool kept_session_key(std::string_view key) {
    for (std::string_view kept : SESSION_KEYS)
        if (kept == key) return true;
    return false;
}

template <std::size_t N>
void keep_members(Json& object, const std::array<std::string_view, N>& keys) {
    std::erase_if(object.members, [&](const auto& member) {
        for (std::string_view key : keys)
            if (member.first == key) return false;
        return true;
    });
}

// The member `name` of `object` reduced to its member `key`; kept as it is
// when it is a string, dropped when it is anything else.
void keep_only(Json& object, std::string_view name, std::string_view key) {
    Json* member = object.find(name);
    if (member == nullptr) return;
    if (member->is_string()) return;
    if (!member->is_object()) {
        std::erase_if(object.members, [&](const auto& m) { return m.first == name; });
        return;
    }
    std::erase_if(member->members, [&](const auto& m) { return m.first != key; });
}

std::string file_name_of(std::string_view path) {
    if (path.empty()) return {};
    const std::string name = paths::cwd_folder_name(path, paths::PathStyle::Posix);
    return paths::cwd_folder_name(name, paths::PathStyle::Windows);
}

// The name a reference shows inline: its own, a symbol's, else its file's.
std::string reference_name(const Json& part) {
    const Json* name = part.find("name");
    if (name != nullptr && name->is_string() && !name->text.empty()) return name->text;
    const Json* reference = part.find("inlineReference");
    if (reference == nullptr || !reference->is_object()) return {};
    name = reference->find("name");
    if (name != nullptr && name->is_string() && !name->text.empty()) return name->text;
    // A location: {uri, range}.
    const Json* uri = reference->find("uri");
    if (uri != nullptr && uri->is_object()) reference = uri;
    for (const char* key : {"fsPath", "path"}) {
        const Json* path = reference->find(key);
        if (path != nullptr && path->is_string() && !path->text.empty()) return file_name_of(path->text);
    }
    return {};
}

void prune_part(Json& part) {
    if (!part.is_object()) {
        part = Json::null();
        return;
    }
    const std::string kind = json::text_or(part.find("kind"), "");
    Json kept = Json::object();
    if (kind.empty()) {
        const Json* value = part.find("value");
        if (value != nullptr && value->is_string()) kept.set("value", *value);
    } else if (kind == "markdownContent") {
        kept.set("kind", Json::string(kind));
        const Json* content = part.find("content");
        const Json* value = content != nullptr && content->is_object() ? content->find("value") : nullptr;
        if (value != nullptr && value->is_string()) kept.set("value", *value);
    } else if (kind == "inlineReference") {
        kept.set("kind", Json::string(kind));
        kept.set("name", Json::string(reference_name(part)));
    } else {
        kept.set("kind", Json::string(kind));
    }
    part = std::move(kept);
}

void prune_request(Json& request) {
    if (!request.is_object()) return;
    keep_members(request, REQUEST_KEYS);
    keep_only(request, "message", "text");
    keep_only(request, "result", "timings");
    Json* response = request.find("response");
    if (response != nullptr && response->is_array())
        for (Json& part : response->items) prune_part(part);
}

void prune_session(Json& session) {
    if (!session.is_object()) {
        session = Json::object();
        return;
    }
    keep_members(session, SESSION_KEYS);
    Json* requests = session.find("requests");
    if (requests != nullptr && requests->is_array())
        for (Json& request : requests->items) prune_request(request);
}

std::optional<std::size_t> index_of(const Json& key) {
    const auto number = key.as_int64();
    if (!key.is_number() || !number || *number < 0) return std::nullopt;
    return static_cast<std::size_t>(*number);
}

Json* child(Json& parent, const Json& key) {
    if (parent.is_object() && key.is_string()) return parent.find(key.text);
    if (parent.is_array()) {
        const auto index = index_of(key);
        if (index && *index < parent.items.size()) return &parent.items[*index];
    }
    return nullptr;
}

// What a change below `path` leaves to be reduced again.
void prune_after(Json& session, const std::vector<Json>& path) {
    if (path.empty() || !path[0].is_string() || path[0].text != "requests") {
        keep_members(session, SESSION_KEYS);
        return;
    }
    Json* requests = session.find("requests");
    if (requests == nullptr || !requests->is_array()) return;
    if (path.size() == 1) {
        for (Json& request : requests->items) prune_request(request);
        return;
    }
    if (Json* request = child(*requests, path[1])) prune_request(*request);
}

void apply_change(Json& session, Json&& change) {
    const auto kind = change.find("kind") != nullptr ? change.find("kind")->as_int64() : std::nullopt;
    if (!kind) return;
    Json* value = change.find("v");
    if (*kind == 0) {
        session = value != nullptr ? std::move(*value) : Json::object();
        prune_session(session);
        return;
    }
    const Json* key_path = change.find("k");
    // A change with an empty path would replace the whole session: ignored.
    if (key_path == nullptr || !key_path->is_array() || key_path->items.empty()) return;
    const std::vector<Json>& path = key_path->items;
    // Most lines change the input box and the like, which no message needs.
    if (path[0].is_string() && !kept_session_key(path[0].text)) return;
    Json* parent = &session;
    for (std::size_t i = 0; i + 1 < path.size() && parent != nullptr; ++i) parent = child(*parent, path[i]);
    if (parent == nullptr) return;
    const Json& last = path.back();
    if (*kind == 1) {
        Json given = value != nullptr ? std::move(*value) : Json::null();
        if (parent->is_object() && last.is_string()) {
            parent->set(last.text, std::move(given));
        } else if (parent->is_array()) {
            const auto index = index_of(last);
            if (!index || *index > parent->items.size()) return;
            if (*index == parent->items.size()) {
                parent->push(std::move(given));
            } else {
                parent->items[*index] = std::move(given);
            }
        } else {
            return;
        }
    } else if (*kind == 2) {
        Json* target = child(*parent, last);
        if (target == nullptr && parent->is_object() && last.is_string())
            target = &parent->set(last.text, Json::array());
        if (target == nullptr || !target->is_array()) return;
        const Json* cut = change.find("i");
        if (cut != nullptr) {
            const auto at = index_of(*cut);
            if (at && *at < target->items.size()) target->items.resize(*at);
        }
        if (value != nullptr && value->is_array())
            for (Json& item : value->items) target->push(std::move(item));
    } else if (*kind == 3) {
        if (!parent->is_object() || !last.is_string()) return;
        std::erase_if(parent->members, [&](const auto& member) { return member.first == last.text; });
    } else {
        return;
    }
    prune_after(session, path);
}

// A part that is only a code fence: the code itself went to an edit part.
bool only_fence(std::string_view text) {
    const std::string_view bare = unicode::trim_unicode_whitespace(text);
    if (bare.empty()) return true;
    for (char c : bare)
        if (c != '`' && c != '~') return false;
    return true;
}

}  // namespace

Json replay_chat_log(const std::string& path) {
    Json session = Json::object();
    extract::read_jsonl(path, [&](std::int64_t, Json&& change) {
        apply_change(session, std::move(change));
        return true;
    });
    return session;
}

Json read_chat_document(const std::string& path, std::vector<Json>& requests) {
    Json session = read_json_file_streaming(path, "requests", [&](Json&& request) {
        prune_request(request);
        requests.push_back(std::move(request));
    });
    prune_session(session);
    return session;
}

std::string chat_response_text(const Json* response) {
    if (response == nullptr || !response->is_array()) return {};
    extract::TextCompactor text(extract::MAX_MESSAGE_CHARS);
    for (const Json& part : response->items) {
        if (text.full()) break;
        if (!part.is_object()) continue;
        const std::string kind = json::text_or(part.find("kind"), "");
        if (kind == "inlineReference") {
            text.add(reference_name(part));
            continue;
        }
        const Json* value = nullptr;
        if (kind.empty()) value = part.find("value");
        if (kind == "markdownContent") {
            value = part.find("value");
            const Json* content = part.find("content");
            if (value == nullptr && content != nullptr && content->is_object())
                value = content->find("value");
        }
        if (value == nullptr || !value->is_string() || only_fence(value->text)) continue;
        if (unicode::is_valid_utf8(value->text)) {
            text.add(value->text);
        } else {
            text.add(unicode::decode_utf8_lossy(value->text));
        }
    }
    return text.finish();
}

}  // namespace wendlow::sources
