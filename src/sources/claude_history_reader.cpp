// Claude Code's prompt history, ~/.claude/history.jsonl: one line per prompt
// typed, {display, pastedContents, timestamp (ms), project, sessionId}, for
// every project. The same prompts stand in the sessions' own transcripts
// (projects/<folder>/<sessionId>.jsonl), which say more (replies, tools), and
// Claude Code removes old transcripts while the history keeps growing. So a
// prompt is shown once: from its transcript while that exists, from the
// history once it is gone. A line without a session id cannot be told apart
// from its transcript's copy and is passed over.
//
// The history grows with every prompt typed, so it is read on from where the
// last reading stopped, like a transcript. What that reading decided stays
// true only while the transcripts it looked at stay as they were: the state
// carried on names the sessions passed over for their transcript and the
// sessions given from the history. When a passed-over session's transcript is
// gone, or a given session has a transcript now, the state is refused and
// the history is read whole again, so its prompts follow the transcripts.

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "dates/timestamp_text.hpp"
#include "extract/jsonl_reader.hpp"
#include "extract/text_flatten.hpp"
#include "extract/value_rules.hpp"
#include "json/value_rules.hpp"
#include "paths/file_listing.hpp"
#include "paths/path_join.hpp"
#include "paths/path_parts.hpp"
#include "sources/jsonl_adapters.hpp"
#include "sources/reader_support.hpp"
#include "sources/tail_reading.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

constexpr std::size_t TITLE_CHARS = 120;

// The session ids that have a transcript: the names of the files below
// projects/ beside the history.
std::unordered_set<std::string> sessions_with_transcripts(const std::string& history) {
    std::unordered_set<std::string> ids;
    for (const std::string& file :
         paths::list_jsonl_below(paths::join_path(parent_folder(history), {"projects"})))
        ids.insert(paths::file_stem(file));
    return ids;
}

// What a reading decided, carried from row to row and from one reading to
// the next: the title of each session given from the history, and the
// sessions passed over because their transcript holds them.
struct HistoryState {
    std::unordered_map<std::string, std::string> titles;
    std::unordered_set<std::string> passed_over;

    std::string to_text() const {
        Json given = Json::object();
        for (const auto& [session, title] : titles) given.members.emplace_back(session, Json::string(title));
        std::vector<std::string> sorted(passed_over.begin(), passed_over.end());
        std::sort(sorted.begin(), sorted.end());
        Json passed = Json::array();
        for (std::string& session : sorted) passed.push(Json::string(std::move(session)));
        Json state = Json::object();
        state.set("given", std::move(given));
        state.set("passed_over", std::move(passed));
        return json::to_ascii_sorted_json(state);
    }

    static HistoryState from_text(const std::string& text) {
        const std::optional<Json> state = json::try_parse_json(text);
        const Json* given = state && state->is_object() ? state->find("given") : nullptr;
        const Json* passed = state && state->is_object() ? state->find("passed_over") : nullptr;
        if (given == nullptr || !given->is_object() || passed == nullptr || !passed->is_array())
            throw std::invalid_argument("unreadable reader state");
        HistoryState out;
        for (const auto& [session, title] : given->members) {
            if (!title.is_string()) throw std::invalid_argument("unreadable reader state");
            out.titles.emplace(session, title.text);
        }
        for (const Json& session : passed->items) {
            if (!session.is_string()) throw std::invalid_argument("unreadable reader state");
            out.passed_over.insert(session.text);
        }
        return out;
    }
};

// True while the transcripts agree with what the reading that left `state`
// decided.
bool still_holds(const HistoryState& state, const std::unordered_set<std::string>& transcripts) {
    for (const std::string& session : state.passed_over)
        if (transcripts.count(session) == 0) return false;
    for (const auto& [session, title] : state.titles)
        if (transcripts.count(session) != 0) return false;
    return true;
}

}  // namespace

bool is_claude_history_file(const std::string& path) {
    return paths::file_stem(path) == "history" && paths::cwd_folder_name(parent_folder(path)) == ".claude";
}

ReadResume claude_history_messages_from(const std::string& path, const ReadResume& from,
                                        const models::MessageSink& sink) {
    const std::unordered_set<std::string> transcripts = sessions_with_transcripts(path);
    // Refused before anything is read: the caller then reads the file whole.
    if (!from.state.empty() && !still_holds(HistoryState::from_text(from.state), transcripts))
        throw std::invalid_argument("the transcripts changed since the history was read");
    const std::string stem = paths::file_stem(path);
    return read_resumable(
        path, from, HistoryState{}, sink,
        [&](HistoryState& state, std::int64_t line, Json&& row, const models::MessageSink& out) {
            const std::string session_id = json::text_or(row.find("sessionId"), "");
            if (session_id.empty()) return true;
            if (transcripts.count(session_id) != 0) {
                state.passed_over.insert(session_id);
                return true;
            }
            std::string text = extract::content_to_text(row.find("display"));
            if (text.empty()) return true;
            std::string& title = state.titles[session_id];
            if (title.empty()) title = std::string(unicode::codepoint_prefix(text, TITLE_CHARS));

            models::ThreadMessage record;
            record.source = "claude";
            record.thread_id = session_id;
            record.message_id = extract::stem_line_id(stem, line);
            record.path = path;
            record.line = line;
            record.timestamp = dates::timestamp_text(row.find("timestamp"));
            record.role = "user";
            record.cwd = json::text_or(row.find("project"), "");
            record.title = title;
            record.text = std::move(text);
            record.metadata.set("row_type", Json::string("history"));
            return out(std::move(record));
        });
}

void claude_history_messages(const std::string& path, const models::MessageSink& sink) {
    claude_history_messages_from(path, ReadResume{}, sink);
}

}  // namespace wendlow::sources
