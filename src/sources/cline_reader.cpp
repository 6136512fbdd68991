/*
 * Reads Cline conversations from two layouts, the extension's task folders and the CLI's messages
 * files, and sends their user and assistant messages to a sink. Each entry point first fills a
 * Conversation from the metadata beside the file, because take_turn needs its title, fallback time
 * and text mode while the file is being read. read_turns then collects small Turn values, and
 * emit_conversation turns them into records once the session id is settled. The text functions
 * strip the markup around the user's words and keep what the assistant says through certain tools.
 */
#include "sources/cline_reader.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <vector>

#include "dates/timestamp_text.hpp"
#include "extract/text_flatten.hpp"
#include "json/value_rules.hpp"
#include "sources/json_file.hpp"

namespace wendlow::sources {

using json::Json;
namespace fs = std::filesystem;

namespace {

// The tools through which the assistant speaks to the user, and the member
// of their input that holds what the user reads.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> SPEAKING_TOOLS = {{
    {"attempt_completion", "result"},
    {"ask_followup_question", "question"},
    {"plan_mode_respond", "response"},
}};

// The order here does not matter: cline_tagged_user_text takes whichever tag stands first in the
// text.
constexpr std::array<std::string_view, 4> USER_TAGS = {"task", "user_message", "feedback", "answer"};

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A missing member, a member that is not a string and a non-object all give an empty view. The
// view points into `object`, so it must not outlive it.
std::string_view string_member(const Json& object, std::string_view name) {
    const Json* member = object.is_object() ? object.find(name) : nullptr;
    return member != nullptr && member->is_string() ? std::string_view(member->text) : std::string_view();
}

// What one conversation file shares with all its records.
struct Conversation {
    std::string source;
    std::string path;
    // For CLI files this is set only after the messages are read, so take_turn must not use it.
    std::string session_id;
    std::string cwd;
    std::string title;
    Json fallback_time;  // the session's time, for messages without their own
    // True keeps only the user text inside USER_TAGS; false takes off the CLI's wrapper and keeps
    // unwrapped text whole. It must be set before read_turns.
    bool tagged_user_text = true;
};

// The messages array of either file: the api history is the array itself,
// the CLI's messages file holds it under "messages".
const Json* messages_of(const Json& document) {
    if (document.is_array()) return &document;
    const Json* messages = document.is_object() ? document.find("messages") : nullptr;
    return messages != nullptr && messages->is_array() ? messages : nullptr;
}

// One message, kept only as far as its record needs it, so that a long
// conversation is never held as JSON values: the file's own session id (the
// CLI's) may stand after its messages.
struct Turn {
    std::int64_t index = 0;
    std::string role;
    std::string text;
    std::optional<std::string> id;
    std::string timestamp;
    bool untitled = false;  // no title yet: the record is named by the session id
};

// Adds a turn for a user or assistant message with readable text and drops the rest. The first
// user text also becomes the conversation's title when the metadata gave none.
void take_turn(const Json& item, std::int64_t index, Conversation& conversation, std::vector<Turn>& turns) {
    if (!item.is_object()) return;
    std::string role = json::text_or(item.find("role"), "");
    if (role != "user" && role != "assistant") return;
    std::string text = cline_message_text(item, conversation.tagged_user_text);
    if (text.empty()) return;
    if (conversation.title.empty() && role == "user") conversation.title = extract::compact_text(text, 120);
    Turn turn;
    turn.index = index;
    turn.role = std::move(role);
    turn.text = std::move(text);
    if (const Json* id = item.find("id"); !json::is_blank(id)) turn.id = json::text_form(*id);
    turn.timestamp = dates::timestamp_text(json::else_value(item.find("ts"), &conversation.fallback_time));
    // Noted now because a later user turn may still fill the title. An assistant turn ahead of the
    // first prompt thus keeps the session id as its title, even though the title is known by the
    // time records are sent.
    turn.untitled = conversation.title.empty();
    turns.push_back(std::move(turn));
}

// The file's messages, taken one at a time while it is read; what comes back
// is the rest of the document.
Json read_turns(const std::string& path, Conversation& conversation, std::vector<Turn>& turns) {
    // Raised before each call, so numbering starts at 1 and skipped items use up a number too: if
    // the first two items are dropped, the next turn is still 3. This keeps line numbers and
    // derived ids tied to the position in the file.
    std::int64_t index = 0;
    Json rest = read_json_file_streaming_array(
        path, "messages", [&](Json&& item) { take_turn(item, ++index, conversation, turns); });
    // Takes messages still present in the returned document, such as a top-level array. The index
    // runs on, so no number is given twice.
    if (const Json* messages = messages_of(rest))
        for (const Json& item : messages->items) take_turn(item, ++index, conversation, turns);
    return rest;
}

// Moves the strings out of `turns`, so a list can be sent only once.
void emit_conversation(std::vector<Turn>& turns, const Conversation& conversation,
                       const models::MessageSink& sink) {
    for (Turn& turn : turns) {
        models::ThreadMessage message;
        message.source = conversation.source;
        message.thread_id = conversation.session_id;
        // A message without its own id gets one from the session and its position: turn 3 of
        // session abc becomes abc:3.
        message.message_id =
            turn.id ? std::move(*turn.id) : conversation.session_id + ":" + std::to_string(turn.index);
        message.path = conversation.path;
        message.line = turn.index;
        message.timestamp = std::move(turn.timestamp);
        message.role = std::move(turn.role);
        message.cwd = conversation.cwd;
        message.title = turn.untitled ? conversation.session_id : conversation.title;
        message.text = std::move(turn.text);
        // A false answer from the sink ends the conversation; the remaining turns are not sent.
        if (!sink(std::move(message))) return;
    }
}

// The task's history item: Roo's history_item.json beside the conversation,
// else the entry of Cline's state/taskHistory.json with the task's id.
Json history_item(const fs::path& task_dir, const std::string& task_id) {
    // A file that holds something other than an object counts as absent, and the shared history is
    // tried next.
    if (auto item = read_json_file_if_any((task_dir / "history_item.json").string());
        item && item->is_object())
        return std::move(*item);
    // Two levels up from the task folder: for root/tasks/17 this is root/state/taskHistory.json.
    const fs::path history = task_dir.parent_path().parent_path() / "state" / "taskHistory.json";
    if (auto items = read_json_file_if_any(history.string()); items && items->is_array()) {
        for (Json& item : items->items) {
            if (string_member(item, "id") == task_id) return std::move(item);
        }
    }
    // An empty object rather than null, so the caller can look up members without a test and fall
    // back on each.
    return Json::object();
}

}  // namespace

// Joins the contents of the tagged blocks with newlines and drops everything outside them. Text
// without a tag gives an empty string, and take_turn then skips a message left with no text.
std::string cline_tagged_user_text(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t best = std::string_view::npos;
        std::string_view best_tag;
        for (std::string_view tag : USER_TAGS) {
            const std::size_t found = text.find("<" + std::string(tag) + ">", at);
            // npos is the largest value, so a tag that is not found never wins, and the earliest
            // opening does. A tag nested in another block is kept as plain text, since the search
            // resumes after the outer close.
            if (found < best) {
                best = found;
                best_tag = tag;
            }
        }
        if (best == std::string_view::npos) break;
        // The 2 covers the angle brackets of the opening tag, the 3 below those and the slash of
        // the closing one. In "<task>fix it</task>" the content runs from 6 to 12, and the search
        // goes on at 19.
        const std::size_t start = best + best_tag.size() + 2;
        const std::size_t end = text.find("</" + std::string(best_tag) + ">", start);
        if (!out.empty()) out.push_back('\n');
        out.append(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        // An unclosed block has already given all text to the end, so nothing is left to search.
        if (end == std::string_view::npos) break;
        at = end + best_tag.size() + 3;
    }
    return out;
}

// Unlike cline_tagged_user_text, returns the text unchanged when it holds no wrapper, because the
// CLI may store a prompt bare.
std::string cline_cli_user_text(std::string_view text) {
    constexpr std::string_view OPEN = "<user_input";
    constexpr std::string_view CLOSE = "</user_input>";
    std::string out;
    // Kept apart from out.empty() so that an empty wrapper gives an empty string, not its own
    // markup.
    bool wrapped = false;
    std::size_t at = 0;
    while ((at = text.find(OPEN, at)) != std::string_view::npos) {
        const std::size_t after_name = at + OPEN.size();
        // "<user_input>" or "<user_input mode=...>", not "<user_inputs>".
        if (after_name < text.size() && text[after_name] != '>' && text[after_name] != ' ') {
            at = after_name;
            continue;
        }
        // Skips any attributes: content starts after the first closing bracket, so <user_input
        // mode="act">hi</user_input> gives "hi".
        const std::size_t start = text.find('>', after_name);
        if (start == std::string_view::npos) break;
        const std::size_t end = text.find(CLOSE, start + 1);
        if (wrapped) out.push_back('\n');
        wrapped = true;
        out.append(
            text.substr(start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1));
        if (end == std::string_view::npos) break;
        at = end + CLOSE.size();
    }
    return wrapped ? out : std::string(text);
}

namespace {

// The user's words of one text part: the task's tags in the extension's
// files; the CLI's text with its wrapper taken off.
std::string user_text(std::string_view text, bool user, bool tagged_user_text) {
    if (!user) return std::string(text);
    return tagged_user_text ? cline_tagged_user_text(text) : cline_cli_user_text(text);
}

}  // namespace

// Expects an object, which take_turn has checked. Content may be one string or a list of parts; of
// the parts, only text and the assistant's speaking tools count, so tool results and other tool
// calls add nothing.
std::string cline_message_text(const Json& message, bool tagged_user_text) {
    const Json* content = message.find("content");
    if (content == nullptr) return "";
    const bool user = string_member(message, "role") == "user";
    if (content->is_string()) {
        return extract::content_to_text(Json::string(user_text(content->text, user, tagged_user_text)));
    }
    if (!content->is_array()) return "";
    Json pieces = Json::array();
    for (const Json& part : content->items) {
        const std::string_view type = string_member(part, "type");
        if (type == "text") {
            const std::string_view text = string_member(part, "text");
            pieces.push(Json::string(user_text(text, user, tagged_user_text)));
        } else if (type == "tool_use" && !user) {
            const std::string_view name = string_member(part, "name");
            for (const auto& [tool, member] : SPEAKING_TOOLS) {
                if (name != tool) continue;
                // Without an input the call adds no piece; an input lacking the expected string
                // adds an empty one.
                const Json* input = part.find("input");
                if (input != nullptr) pieces.push(Json::string(std::string(string_member(*input, member))));
            }
        }
    }
    return extract::visible_message_text(pieces);
}

void cline_task_messages(const std::string& path, const std::string& source,
                         const models::MessageSink& sink) {
    const fs::path task_dir = fs::path(path).parent_path();
    Conversation conversation;
    conversation.source = source;
    conversation.path = path;
    conversation.session_id = task_dir.filename().string();
    // The task folder's name is both the session id and the key into the shared history, so it
    // must be set before this lookup.
    const Json item = history_item(task_dir, conversation.session_id);
    conversation.cwd =
        json::text_or(json::else_value(item.find("cwdOnTaskInitialization"), item.find("workspace")), "");
    conversation.title = extract::compact_text(json::text_or(item.find("task"), ""), 120);
    // A task id is the task's start in milliseconds.
    const Json* item_time = item.find("ts");
    // The history item's time goes before the folder name. A name such as 1700000000000 parses as
    // a number and is used; one that does not leaves messages without a ts no fallback.
    if (!json::is_blank(item_time)) {
        conversation.fallback_time = *item_time;
    } else if (auto started = json::try_parse_json(conversation.session_id);
               started && started->is_number()) {
        conversation.fallback_time = *started;
    }
    std::vector<Turn> turns;
    read_turns(path, conversation, turns);
    emit_conversation(turns, conversation, sink);
}

void cline_cli_messages(const std::string& path, const models::MessageSink& sink) {
    const fs::path file(path);
    std::string id = file.filename().string();
    // Cuts the suffix, so abc.messages.json gives abc and the manifest is abc.json in the same
    // folder. The name must end in that suffix, which cline_messages checks before calling.
    id.resize(id.size() - std::string_view(".messages.json").size());
    const Json manifest =
        read_json_file_if_any((file.parent_path() / (id + ".json")).string()).value_or(Json::object());
    Conversation conversation;
    conversation.source = "cline";
    conversation.path = path;
    conversation.cwd =
        json::text_or(json::else_value(manifest.find("cwd"), manifest.find("workspace_root")), "");
    const Json* metadata = manifest.find("metadata");
    const Json* title = metadata != nullptr && metadata->is_object() ? metadata->find("title") : nullptr;
    // A manifest title may be the prompt with its wrapper still on, so it is unwrapped like a
    // message before being shortened.
    conversation.title = extract::compact_text(cline_cli_user_text(json::text_or(title, "")), 120);
    if (const Json* started = manifest.find("started_at")) conversation.fallback_time = *started;
    conversation.tagged_user_text = false;
    std::vector<Turn> turns;
    const Json document = read_turns(path, conversation, turns);
    const Json* document_id = document.is_object() ? document.find("sessionId") : nullptr;
    // The manifest's id comes first, then the document's own, then the file name. The document's
    // id is known only after the whole file is read, which is why the records are sent last.
    conversation.session_id = json::text_or(json::else_value(manifest.find("session_id"), document_id), id);
    emit_conversation(turns, conversation, sink);
}

// The file name alone picks the layout: the CLI's suffix goes to the CLI reader, and any other
// path is read as a task folder's conversation.
void cline_messages(const std::string& path, const models::MessageSink& sink) {
    if (ends_with(path, ".messages.json")) {
        cline_cli_messages(path, sink);
    } else {
        cline_task_messages(path, "cline", sink);
    }
}

}  // namespace wendlow::sources
