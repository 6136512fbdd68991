// Kimi CLI: sessions/<md5 of the folder>/<id>/context.jsonl holds the
// conversation as the model sees it ({role, content}); its "user" and
// "assistant" rows are the messages, the roles that start with "_"
// (system prompt, checkpoints, usage) and "tool" are not. The rows carry no
// time: wire.jsonl beside it logs every event with a Unix time, and each
// "TurnBegin" there opens a turn with the user's input. A user message gets
// the time of the turn whose input is its text, the replies that follow it
// the time of that turn's last event. Turns are paired by what they hold, not
// by their place: a turn that left nothing in context.jsonl (a command, a
// turn that failed) would otherwise shift every later time. state.json holds
// the title, else the session's first prompt, and kimi.json lists the
// folders, whose md5 names the session's parent folder.

#include <md5.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "dates/timestamp_text.hpp"
#include "extract/jsonl_reader.hpp"
#include "extract/text_flatten.hpp"
#include "extract/value_rules.hpp"
#include "json/value_rules.hpp"
#include "models/message_sink.hpp"
#include "paths/path_join.hpp"
#include "paths/path_parts.hpp"
#include "paths/regular_file.hpp"
#include "sources/agent_readers.hpp"
#include "sources/json_file.hpp"
#include "sources/part_text.hpp"
#include "sources/reader_support.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

constexpr std::size_t TITLE_CHARS = 120;

struct TurnTimes {
    std::string input;  // the visible text of the user's input
    double began = 0;
    double last = 0;
};

// The number after "timestamp": in a wire line, without parsing the line:
// wire logs stream every fragment of every reply and are far larger than the
// conversation.
bool wire_time(std::string_view line, double& time) {
    const auto key = line.find("\"timestamp\"");
    if (key == std::string_view::npos) return false;
    std::size_t at = line.find_first_not_of(" \t:", key + 11);
    if (at == std::string_view::npos) return false;
    const std::string number(line.substr(at, std::min<std::size_t>(32, line.size() - at)));
    char* end = nullptr;
    time = std::strtod(number.c_str(), &end);
    return end != number.c_str();
}

std::vector<TurnTimes> wire_turns(const std::string& wire) {
    std::vector<TurnTimes> turns;
    if (!paths::is_regular_file_following_links(wire)) return turns;
    try {
        extract::for_each_line(wire, [&](std::int64_t, std::string_view line) {
            double time = 0;
            if (!wire_time(line, time)) return true;
            // Only the turn openings are parsed, for their input.
            if (line.find("\"TurnBegin\"") != std::string_view::npos) {
                const auto event = json::try_parse_json(line);
                const Json* message = event && event->is_object() ? event->find("message") : nullptr;
                const Json* payload =
                    message != nullptr && message->is_object() ? message->find("payload") : nullptr;
                const Json* input =
                    payload != nullptr && payload->is_object() ? payload->find("user_input") : nullptr;
                turns.push_back({visible_parts_text(input), time, time});
            }
            if (!turns.empty()) turns.back().last = time;
            return true;
        });
    } catch (const models::ReadError&) {
        // Without its wire log a session still has its messages, without times.
    }
    return turns;
}

std::string md5_hex(const std::string& text) {
    char hex[MD5_DIGEST_STRING_LENGTH];
    MD5Data(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), hex);
    return hex;
}

// The folder whose md5 is `digest`, among the folders kimi.json lists.
std::string folder_of(const std::string& kimi_root, const std::string& digest) {
    const auto config = read_json_file_if_any(paths::join_path(kimi_root, {"kimi.json"}));
    if (!config) return {};
    const Json* folders = config->find("work_dirs");
    if (folders == nullptr || !folders->is_array()) return {};
    for (const Json& folder : folders->items) {
        const std::string path = folder.is_object() ? json::text_or(folder.find("path"), "") : std::string();
        if (!path.empty() && md5_hex(path) == digest) return path;
    }
    return {};
}

std::string seconds_text(double seconds) { return dates::timestamp_text(Json::number_value(seconds)); }

// The first turn from `next` on whose input is `text`; turns.size() when none.
std::size_t turn_holding(const std::vector<TurnTimes>& turns, std::size_t next, const std::string& text) {
    for (std::size_t i = next; i < turns.size(); ++i) {
        if (turns[i].input == text) return i;
    }
    return turns.size();
}

// The first visible user text of a context file: a reply written before the
// first prompt must carry the same title as the rest of its session.
std::string first_prompt(const std::string& path) {
    std::string prompt;
    extract::read_jsonl(path, [&](std::int64_t, Json&& row) {
        if (json::text_or(row.find("role"), "") != "user") return true;
        prompt = visible_parts_text(row.find("content"));
        return prompt.empty();
    });
    return prompt;
}

}  // namespace

void kimi_messages(const std::string& path, const models::MessageSink& sink) {
    const std::string session_folder = parent_folder(path);
    const std::string digest_folder = parent_folder(session_folder);
    const std::string session_id = paths::cwd_folder_name(session_folder);
    const std::string stem = paths::file_stem(path);
    const std::string cwd =
        folder_of(parent_folder(parent_folder(digest_folder)), paths::cwd_folder_name(digest_folder));
    std::string title;
    if (auto state = read_json_file_if_any(paths::join_path(session_folder, {"state.json"})))
        title = extract::compact_text(json::text_or(state->find("title"), ""), TITLE_CHARS);
    if (title.empty()) title = extract::compact_text(first_prompt(path), TITLE_CHARS);
    const std::vector<TurnTimes> turns = wire_turns(paths::join_path(session_folder, {"wire.jsonl"}));
    std::size_t next_turn = 0;
    const TurnTimes* turn = nullptr;  // the turn of the latest user message

    extract::read_jsonl(path, [&](std::int64_t line, Json&& row) {
        std::string role = json::text_or(row.find("role"), "");
        if (role != "user" && role != "assistant") return true;
        std::string text = visible_parts_text(row.find("content"));
        if (role == "user") {
            // A user message without visible text (an image alone) pairs with a
            // turn whose input shows none either, and ends the turn before it.
            const std::size_t found = turn_holding(turns, next_turn, text);
            turn = found < turns.size() ? &turns[found] : nullptr;
            if (turn != nullptr) next_turn = found + 1;
        }
        if (text.empty()) return true;

        models::ThreadMessage record;
        record.source = "kimi";
        record.thread_id = session_id;
        record.message_id = json::text_or(row.find("id"), extract::stem_line_id(stem, line));
        record.path = path;
        record.line = line;
        if (turn != nullptr) record.timestamp = seconds_text(role == "user" ? turn->began : turn->last);
        record.role = std::move(role);
        record.cwd = cwd;
        record.title = !title.empty() ? title : !cwd.empty() ? paths::cwd_folder_name(cwd) : session_id;
        record.text = std::move(text);
        record.metadata.set("row_type", Json::string(record.role));
        return sink(std::move(record));
    });
}

}  // namespace wendlow::sources
