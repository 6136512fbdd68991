// Amp's prompt history. Every row with text is one user prompt. Prompts are
// grouped into sessions by their cwd (a digest of it, so the same cwd forms one
// session across history files); prompts without a cwd form one session per
// file. A session's title is fixed by its first prompt. Amp itself writes
// each prompt as a bare JSON string on its line ("fix the tests"): such a
// line is a prompt with its text alone, as if it were {"text": ...}.

#include <sha1.h>

#include <stdexcept>
#include <unordered_map>

#include "dates/timestamp_text.hpp"
#include "extract/jsonl_reader.hpp"
#include "extract/text_flatten.hpp"
#include "extract/value_rules.hpp"
#include "json/value_rules.hpp"
#include "paths/path_parts.hpp"
#include "sources/jsonl_adapters.hpp"
#include "sources/tail_reading.hpp"

namespace wendlow::sources {

using json::Json;

namespace {

constexpr std::size_t TITLE_CHARS = 120;
constexpr std::size_t THREAD_HEX_DIGITS = 12;

// Well-formed UTF-8 stays; every byte of an ill-formed sequence (a path that
// is no valid UTF-8) becomes "?", so the digest never depends on broken bytes.
std::string utf8_or_question_marks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < text.size()) {
        unsigned char b0 = byte(i);
        std::size_t len = 0;
        if (b0 < 0x80) {
            len = 1;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
        }
        bool ok = len > 0 && i + len <= text.size();
        for (std::size_t k = 1; ok && k < len; ++k) ok = (byte(i + k) & 0xC0) == 0x80;
        if (ok && len >= 3) {
            unsigned char b1 = byte(i + 1);
            // Overlong forms, surrogates and code points above U+10FFFF.
            if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F) || (b0 == 0xF0 && b1 < 0x90) ||
                (b0 == 0xF4 && b1 > 0x8F)) {
                ok = false;
            }
        }
        if (ok) {
            out.append(text, i, len);
            i += len;
        } else {
            out.push_back('?');
            ++i;
        }
    }
    return out;
}

// The title each session got from its first prompt, which later prompts of
// the session keep.
struct AmpTitles {
    std::unordered_map<std::string, std::string> titles;

    std::string to_text() const {
        Json object = Json::object();
        for (const auto& [session, title] : titles) object.members.emplace_back(session, Json::string(title));
        return json::to_ascii_sorted_json(object);
    }

    static AmpTitles from_text(const std::string& text) {
        std::optional<Json> object = json::try_parse_json(text);
        if (!object || !object->is_object()) throw std::invalid_argument("unreadable reader state");
        AmpTitles state;
        for (auto& [session, title] : object->members) {
            if (!title.is_string()) throw std::invalid_argument("unreadable reader state");
            state.titles.emplace(session, std::move(title.text));
        }
        return state;
    }
};

// An object line as every JSONL reader takes it; a line that is one JSON
// string becomes the row {"text": string}.
std::optional<Json> amp_history_row(std::string_view raw, std::string& scratch) {
    const std::string_view text = extract::prepare_jsonl_line(raw, scratch);
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return extract::parse_jsonl_row(raw, scratch);
    std::optional<Json> value = json::try_parse_json(text);
    if (!value || !value->is_string()) return std::nullopt;
    Json row = Json::object();
    row.set("text", std::move(*value));
    return row;
}

}  // namespace

std::string amp_history_thread_id(const std::string& cwd, const std::string& path) {
    std::string seed = utf8_or_question_marks(cwd.empty() ? path : cwd);
    char hex[SHA1_DIGEST_STRING_LENGTH];
    SHA1Data(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size(), hex);
    return "history-" + std::string(hex, THREAD_HEX_DIGITS);
}

ReadResume amp_history_messages_from(const std::string& path, const ReadResume& from,
                                     const models::MessageSink& sink) {
    const std::string stem = paths::file_stem(path);

    return read_resumable(
        path, from, AmpTitles{}, sink,
        [&](AmpTitles& state, std::int64_t line, Json&& row, const models::MessageSink& out) {
            auto& titles = state.titles;
            std::string text = extract::content_to_text(row.find("text"));
            if (text.empty()) return true;
            std::string cwd = json::text_or(row.find("cwd"), "");
            std::string session_id = amp_history_thread_id(cwd, path);
            std::string& title = titles[session_id];
            if (title.empty())
                title = !cwd.empty() ? paths::cwd_folder_name(cwd) : extract::compact_text(text, TITLE_CHARS);

            models::ThreadMessage record;
            record.source = "amp";
            record.thread_id = std::move(session_id);
            record.message_id = extract::stem_line_id(stem, line);
            record.path = path;
            record.line = line;
            record.timestamp = dates::timestamp_text(row.find("timestamp"));
            record.role = "user";
            record.cwd = std::move(cwd);
            record.title = title;
            record.text = std::move(text);
            record.metadata.set("row_type", Json::string("history"));
            return out(std::move(record));
        },
        amp_history_row);
}

void amp_history_messages(const std::string& path, const models::MessageSink& sink) {
    amp_history_messages_from(path, ReadResume{}, sink);
}

}  // namespace wendlow::sources
