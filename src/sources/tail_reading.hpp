#pragma once
// Reading an append-only JSONL transcript from where an earlier reading of it
// stopped. A reader's records depend only on the rows before them, through a
// little state (session id, cwd, title; Amp's titles per session), and a
// later row never changes a record already given. So a reading that starts at
// a settled line end, with the state the reader had there and the line
// numbers going on from there, gives exactly the records that a whole reading
// gives for the lines after it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "extract/jsonl_reader.hpp"
#include "json/json.hpp"
#include "models/message_sink.hpp"

namespace wendlow::sources {

// Where a reading of a file stopped: the end of its last settled line (see
// extract::LineSpan), the records the lines up to there gave, and the
// reader's state there as JSON text ("" at the start of a file). Lines after
// it (an unfinished last line) are read again by the next reading.
struct ReadResume {
    std::uint64_t offset = 0;
    std::int64_t lines = 0;
    std::int64_t records = 0;
    std::string state;

    bool operator==(const ReadResume&) const = default;
};

// Reads `path` from `from` (ReadResume{} for a whole reading) and hands the
// records after it to `sink`; returns where this reading stopped. Throws
// models::ReadError like the plain readers, and std::invalid_argument when
// `from.state` is not a state this reader wrote.
using ResumableReader = std::function<ReadResume(const std::string& path, const ReadResume& from,
                                                 const models::MessageSink& sink)>;

// The resumable forms of the JSONL readers (jsonl_adapters.hpp has the plain
// ones, which are these read from the start).
ReadResume codex_messages_from(const std::string& path, const ReadResume& from,
                               const models::MessageSink& sink);
ReadResume claude_messages_from(const std::string& path, const ReadResume& from,
                                const models::MessageSink& sink);
ReadResume agent_jsonl_messages_from(const std::string& path, const std::string& source,
                                     const ReadResume& from, const models::MessageSink& sink);
// Refuses (std::invalid_argument, before reading) a state left while other
// transcripts were beside the history: the history is then read whole.
ReadResume claude_history_messages_from(const std::string& path, const ReadResume& from,
                                        const models::MessageSink& sink);
ReadResume amp_history_messages_from(const std::string& path, const ReadResume& from,
                                     const models::MessageSink& sink);
ReadResume custom_jsonl_messages_from(const std::string& path, const std::string& source,
                                      const ReadResume& from, const models::MessageSink& sink);

// The session id, cwd and title that the Codex, Claude Code and agent readers
// carry from row to row.
struct SessionState {
    std::string session_id;
    std::string cwd;
    std::string title;

    std::string to_text() const;
    static SessionState from_text(const std::string& text);
};

// Runs `row(state, line, object, sink)` over the rows of `path` after
// `from`, with `state` as it stood there (`from_text` of from.state, or
// `initial` at the start), and returns where the reading stopped together
// with the state after its last settled line. `parse` turns one physical
// line into the row handed on, or nullopt for a line that gives none
// (extract::parse_jsonl_row: objects only).
template <typename State, typename Row, typename Parse = decltype(&extract::parse_jsonl_row)>
ReadResume read_resumable(const std::string& path, const ReadResume& from, State initial,
                          const models::MessageSink& sink, Row row, Parse parse = extract::parse_jsonl_row) {
    State state = from.state.empty() ? std::move(initial) : State::from_text(from.state);
    ReadResume stopped = from;
    std::int64_t records = from.records;
    // The state before the first unsettled line: the one to go on from,
    // unless a settled line follows.
    std::optional<State> before_unsettled;
    const models::MessageSink counted = [&](models::ThreadMessage&& message) {
        ++records;
        return sink(std::move(message));
    };
    std::string scratch;
    extract::for_each_line_from(path, extract::LinePoint{from.offset, from.lines},
                                [&](const extract::LineSpan& line) {
                                    if (!line.settled && !before_unsettled) before_unsettled = state;
                                    bool go_on = true;
                                    if (!line.too_long) {
                                        if (std::optional<json::Json> object = parse(line.text, scratch)) {
                                            go_on = row(state, line.number, std::move(*object), counted);
                                        }
                                    }
                                    if (line.settled) {
                                        before_unsettled.reset();
                                        stopped.offset = line.end;
                                        stopped.lines = line.number;
                                        stopped.records = records;
                                    }
                                    return go_on;
                                });
    stopped.state = before_unsettled ? before_unsettled->to_text() : state.to_text();
    return stopped;
}

// For readers whose rows stand alone.
struct NoState {
    std::string to_text() const { return "{}"; }
    static NoState from_text(const std::string& text);
};

}  // namespace wendlow::sources
