// Claude Code's prompt history, ~/.claude/history.jsonl: one line per prompt
// typed, {display, pastedContents, timestamp (ms), project, sessionId}, for
// every project. The same prompts stand in the sessions' own transcripts
// (projects/<folder>/<sessionId>.jsonl), which say more (replies, tools), and
// Claude Code removes old transcripts while the history keeps growing. So a
// prompt is shown once: from its transcript while that exists, from the
// history after it is gone. The history is therefore read whole whenever it
// changes (it grows with every prompt typed, so a pruned session's prompts
// come back at the next reading). A line without a session id cannot be told
// apart from its transcript's copy and is passed over.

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

}  // namespace

bool is_claude_history_file(const std::string& path) {
    return paths::file_stem(path) == "history" && paths::cwd_folder_name(parent_folder(path)) == ".claude";
}

void claude_history_messages(const std::string& path, const models::MessageSink& sink) {
    const std::unordered_set<std::string> shown = sessions_with_transcripts(path);
    const std::string stem = paths::file_stem(path);
    std::unordered_map<std::string, std::string> titles;
    extract::read_jsonl(path, [&](std::int64_t line, Json&& row) {
        const std::string session_id = json::text_or(row.find("sessionId"), "");
        if (session_id.empty() || shown.count(session_id) != 0) return true;
        std::string text = extract::content_to_text(row.find("display"));
        if (text.empty()) return true;
        std::string cwd = json::text_or(row.find("project"), "");
        std::string& title = titles[session_id];
        if (title.empty()) title = std::string(unicode::codepoint_prefix(text, TITLE_CHARS));

        models::ThreadMessage record;
        record.source = "claude";
        record.thread_id = session_id;
        record.message_id = extract::stem_line_id(stem, line);
        record.path = path;
        record.line = line;
        record.timestamp = dates::timestamp_text(row.find("timestamp"));
        record.role = "user";
        record.cwd = std::move(cwd);
        record.title = title;
        record.text = std::move(text);
        record.metadata.set("row_type", Json::string("history"));
        return sink(std::move(record));
    });
}

}  // namespace wendlow::sources
