// Cursor's 2024 stores keep whole conversations inside one ItemTable value
// rather than one key per message: `composer.composerData` holds every
// composer with its bubbles under `allComposers[].conversation`, and the chat
// panel's `workbench.panel.aichat.view.aichat.chatdata` every chat tab with
// its bubbles under `tabs[].bubbles`. Each bubble with text becomes one
// record of its conversation; the conversation gives the session id, the
// title (its name, else its first user text), the time and the folder.
// Bubble ids are not unique in every store (a conversation copied, a bubble
// repeated): the records of one value share its row's line, so a repeated id
// is told apart by its conversation and place, and no bubble replaces another.

#include <string>
#include <unordered_set>

#include "extract/text_flatten.hpp"
#include "json/value_rules.hpp"
#include "sources/cursor_reader.hpp"
#include "sources/reader_support.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

// Where one inline form keeps its conversations and their members.
struct InlineForm {
    std::string_view key;            // the ItemTable key holding it
    std::string_view list;           // the member listing the conversations
    std::string_view session;        // a conversation's id
    std::string_view title;          // a conversation's name
    std::string_view bubbles;        // a conversation's messages, in order
    std::string_view time_fallback;  // a conversation's time when it has no other
};

constexpr InlineForm COMPOSERS = {"composer.composerData", "allComposers", "composerId", "name",
                                  "conversation",          "lastUpdatedAt"};
constexpr InlineForm CHAT_TABS = {CURSOR_CHAT_DATA_KEY, "tabs",    "tabId",
                                  "chatTitle",          "bubbles", "lastSendTime"};

const InlineForm* form_of(std::string_view key) {
    if (key == COMPOSERS.key) return &COMPOSERS;
    if (key == CHAT_TABS.key) return &CHAT_TABS;
    return nullptr;
}

std::string nonempty_string(const Json& object, std::string_view name) {
    const Json* member = object.find(name);
    return member != nullptr && member->is_string() ? member->text : std::string();
}

// Composer bubbles are typed 1 (the user) and 2 (the model), chat bubbles
// "user" and "ai".
std::string bubble_role(const Json& bubble) {
    if (const Json* type = bubble.find("type")) {
        if (type->is_number() && type->number == 1) return "user";
        if (type->is_number() && type->number == 2) return "assistant";
        if (type->is_string() && type->text == "ai") return "assistant";
    }
    return extract_cursor_role(bubble);
}

// The bubble's own text; the plain `text` and `rawText` before `richText`,
// whose editor state would add its node names to the text.
std::string bubble_text(const Json& bubble) {
    return first_cursor_text(bubble, {"text", "rawText", "richText", "content"});
}

std::string conversation_title(const Json& conversation, const InlineForm& form,
                               const std::string& fallback) {
    if (const Json* name = conversation.find(form.title)) {
        std::string text = cursor_value_to_text(*name);
        if (!text.empty()) return extract::compact_text(text, 120);
    }
    if (const Json* bubbles = conversation.find(form.bubbles); bubbles != nullptr && bubbles->is_array()) {
        for (const Json& bubble : bubbles->items) {
            if (!bubble.is_object() || bubble_role(bubble) != "user") continue;
            std::string text = bubble_text(bubble);
            if (!text.empty()) return extract::compact_text(text, 120);
        }
    }
    return fallback;
}

std::string conversation_time(const Json& conversation, const InlineForm& form) {
    std::string time = extract_cursor_timestamp(conversation);
    if (time.empty()) {
        const Json* fallback = conversation.find(form.time_fallback);
        if (fallback != nullptr && (fallback->is_string() || fallback->is_number()))
            time = time_text(fallback);
    }
    return time;
}

// `wanted` when no earlier bubble of the value had it, else the id the
// bubble's place gives it, numbered on should that be taken too.
std::string unique_bubble_id(std::unordered_set<std::string>& given, std::string wanted,
                             const std::string& session, std::size_t bubble_number) {
    if (given.insert(wanted).second) return wanted;
    const std::string placed = wanted + ":" + session + ":" + std::to_string(bubble_number);
    std::string id = placed;
    for (int n = 2; !given.insert(id).second; ++n) id = placed + "." + std::to_string(n);
    return id;
}

}  // namespace

bool cursor_inline_messages(const std::string& path, std::string_view key, const Json& value,
                            std::int64_t line, const models::MessageSink& sink) {
    const InlineForm* form = form_of(key);
    if (form == nullptr || !value.is_object()) return true;
    const Json* conversations = value.find(form->list);
    if (conversations == nullptr || !conversations->is_array()) return true;
    std::size_t conversation_number = 0;
    std::unordered_set<std::string> given_ids;
    for (const Json& conversation : conversations->items) {
        ++conversation_number;
        const Json* bubbles = conversation.is_object() ? conversation.find(form->bubbles) : nullptr;
        if (bubbles == nullptr || !bubbles->is_array()) continue;
        std::string session = nonempty_string(conversation, form->session);
        if (session.empty()) session = std::string(key) + ":" + std::to_string(conversation_number);
        const std::string title = conversation_title(conversation, *form, session);
        const std::string time = conversation_time(conversation, *form);
        const std::string cwd = extract_cursor_cwd(conversation);
        std::size_t bubble_number = 0;
        for (const Json& bubble : bubbles->items) {
            ++bubble_number;
            if (!bubble.is_object()) continue;
            std::string text = bubble_text(bubble);
            if (text.empty()) continue;
            models::ThreadMessage message;
            message.source = "cursor";
            message.thread_id = session;
            message.message_id = nonempty_string(bubble, "bubbleId");
            if (message.message_id.empty()) message.message_id = nonempty_string(bubble, "id");
            if (message.message_id.empty())
                message.message_id = session + ":" + std::to_string(bubble_number);
            message.message_id =
                unique_bubble_id(given_ids, std::move(message.message_id), session, bubble_number);
            message.path = path;
            message.line = line;
            message.timestamp = extract_cursor_timestamp(bubble);
            if (message.timestamp.empty()) message.timestamp = time;
            message.role = bubble_role(bubble);
            message.cwd = cwd;
            message.title = title;
            message.text = extract::compact_text(text);
            message.metadata.set("cursor_key", Json::string(std::string(key)));
            message.metadata.set("table", Json::string("ItemTable"));
            if (!sink(std::move(message))) return false;
        }
    }
    return true;
}

}  // namespace wendlow::sources
