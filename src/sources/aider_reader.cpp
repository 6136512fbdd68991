/*
 * Reads an Aider chat history and hands it on as messages, line by line. A session header opens a
 * session, "####" lines form a user block, ">" lines are passed over and other text forms a reply.
 * Gathering holds the one block in progress; a change of block, a new header or the end of the
 * file flushes it to the sink. Ids are built from the path and line numbers, so they stay the same
 * while earlier lines do not move.
 */
#include "sources/aider_reader.hpp"

#include <sha1.h>

#include <filesystem>

#include "dates/calendar.hpp"
#include "dates/timestamp_text.hpp"
#include "extract/jsonl_reader.hpp"
#include "extract/text_flatten.hpp"
#include "extract/value_rules.hpp"
#include "paths/path_parts.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::sources {

namespace {

constexpr std::string_view USER_PREFIX = "####";
constexpr std::size_t SESSION_HEX_DIGITS = 12;
// A reply is compacted to 12,000 characters; this bounds what is gathered of
// one very long reply before that.
constexpr std::size_t MAX_GATHERED_BYTES = std::size_t{1} << 20;

// substr stops at the end of the text, so a line shorter than the head simply compares unequal.
bool starts_with(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

// "#### text" or a bare "####" (an empty line of a multi-line prompt).
bool is_user_line(std::string_view line) {
    return starts_with(line, USER_PREFIX) &&
           (line.size() == USER_PREFIX.size() || line[USER_PREFIX.size()] == ' ');
}

enum class Block { None, User, Assistant };

// The session and message being gathered while the file streams by.
struct Gathering {
    std::string path;
    std::string stem;
    std::string cwd;
    std::string session_id;
    std::string session_time;
    std::string title;
    Block block = Block::None;
    // Line where the block began; it becomes both the message's line and part of its id.
    std::int64_t first_line = 0;
    std::string text;
    bool in_session = false;

    void add(std::string_view line) {
        // The size is tested before adding, so the text may pass the bound by one line; later
        // lines of the block are dropped.
        if (text.size() < MAX_GATHERED_BYTES) {
            text.append(line);
            text.push_back('\n');
        }
    }

    // Hands the gathered message on; false when the sink stops the reading.
    bool flush(const models::MessageSink& sink) {
        // Block and text are reset before any return, so a block that is dropped leaves nothing
        // behind for the next one. Text gathered before the first session header is dropped here.
        const Block done = block;
        block = Block::None;
        std::string gathered = std::move(text);
        text.clear();
        if (done == Block::None || !in_session) return true;
        std::string compact = extract::compact_text(unicode::decode_utf8_lossy(gathered));
        // "/code", "/ask", "/model" and the like are commands to Aider; the
        // prompt of "/code <prompt>" is repeated as the next user block.
        if (compact.empty() || (done == Block::User && compact.front() == '/')) return true;
        // Set after the command check, so "/code fix it" followed by "fix it" gives the title "fix
        // it".
        if (done == Block::User && title.empty()) title = extract::compact_text(compact, 120);
        models::ThreadMessage message;
        message.source = "aider";
        message.thread_id = session_id;
        message.message_id = extract::stem_line_id(stem, first_line);
        message.path = path;
        message.line = first_line;
        message.timestamp = session_time;
        message.role = done == Block::User ? "user" : "assistant";
        message.cwd = cwd;
        message.title = title.empty() ? paths::cwd_folder_name(cwd) : title;
        message.text = std::move(compact);
        return sink(std::move(message));
    }

    void start(Block kind, std::int64_t line) {
        block = kind;
        first_line = line;
    }
};

}  // namespace

std::string aider_session_id(const std::string& path, std::int64_t header_line) {
    char hex[SHA1_DIGEST_STRING_LENGTH];
    // SHA1Data writes 40 hex digits, of which the first 12 are kept. The header's line number
    // tells apart the sessions of one file.
    SHA1Data(reinterpret_cast<const std::uint8_t*>(path.data()), path.size(), hex);
    return "aider-" + std::string(hex, SESSION_HEX_DIGITS) + "-" + std::to_string(header_line);
}

std::string aider_session_time(std::string_view started_at) {
    std::string stamp(started_at);
    // "YYYY-MM-DD HH:MM:SS" has 19 characters with the space at index 10; the "T" replaces it
    // before parsing. The time is read as local time, and text that does not convert is returned
    // unchanged.
    if (stamp.size() == 19 && stamp[10] == ' ') stamp[10] = 'T';
    const auto civil = stamp.size() == 19 ? dates::parse_civil_time(stamp) : std::nullopt;
    const auto epoch = civil ? dates::local_time_to_epoch(*civil) : std::nullopt;
    if (!epoch) return std::string(started_at);
    return dates::timestamp_text_of_number(*epoch, std::string(started_at));
}

void aider_messages(const std::string& path, const models::MessageSink& sink) {
    Gathering state;
    state.path = path;
    state.stem = paths::file_stem(path);
    state.cwd = std::filesystem::path(path).parent_path().string();
    bool stopped = false;
    extract::for_each_line(path, [&](std::int64_t line_number, std::string_view raw) {
        std::string_view line = raw;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (starts_with(line, AIDER_SESSION_HEADER)) {
            // Flushing comes before the new session's values are set, because the pending message
            // still belongs to the old one. The assignment notes the stop and its negation returns
            // false, which ends the reading.
            if (!state.flush(sink)) return !(stopped = true);
            state.in_session = true;
            state.session_id = aider_session_id(path, line_number);
            state.session_time = aider_session_time(line.substr(AIDER_SESSION_HEADER.size()));
            state.title.clear();
            return true;
        }
        if (is_user_line(line)) {
            // Consecutive "####" lines join one prompt, which keeps the line number of its first.
            if (state.block != Block::User) {
                if (!state.flush(sink)) return !(stopped = true);
                state.start(Block::User, line_number);
            }
            state.add(line.substr(USER_PREFIX.size()));
            return true;
        }
        if (starts_with(line, ">")) return true;  // Aider's own output
        // Any other line, even a blank one, ends the prompt. The flush leaves the block at None,
        // so the same line may then open the reply.
        if (state.block == Block::User) {
            if (!state.flush(sink)) return !(stopped = true);
        }
        if (state.block == Block::None) {
            // Blank lines do not open a reply, but inside one they are kept.
            if (unicode::trim_unicode_whitespace(line).empty()) return true;
            state.start(Block::Assistant, line_number);
        }
        state.add(line);
        return true;
    });
    // The last block has no following line to flush it; after a stop the sink must not be called
    // again.
    if (!stopped) state.flush(sink);
}

}  // namespace wendlow::sources
