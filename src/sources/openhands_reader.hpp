#pragma once
// OpenHands (the web app and its older command line) keeps a conversation in
// <file store>/sessions/<conversation id>/, the file store being
// $FILE_STORE_PATH or ~/.openhands: metadata.json ({conversation_id, title,
// created_at, ...}) and events/<n>.json, one event a file, numbered from 0.
//
// The index takes a conversation's events/ folder as one file. Its
// modification time moves with every event written into it, so a refresh
// that finds nothing changed looks once per conversation, not once per event;
// and every row carries the conversation's title from metadata.json, which
// OpenHands writes after the first message and may rename later: reading a
// changed conversation whole gives every row its title now, where reading
// only the new event files would leave the first rows with none. What the
// index already holds is matched row by row, so an added event writes only
// its own rows.
//
// Text: the user's messages (action "message", source "user", args.content),
// the agent's (source "agent", and args.final_thought of "finish"), and the
// thought the agent gives with an action (args.thought). Passed over: the
// system prompt ("system"), "think", "recall", state changes, and every
// observation.

#include <optional>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "models/message_sink.hpp"
#include "paths/path_order.hpp"
#include "sources/builtin_source.hpp"
#include "sources/catalogue_roots.hpp"

namespace wendlow::sources {

struct OpenHandsTurn {
    std::string role;  // "user" or "assistant"
    std::string text;
};

// What one event says, or nullopt for an event that says nothing to keep.
std::optional<OpenHandsTurn> openhands_event_turn(const json::Json& event);

// The records of one conversation, given its events/ folder. Throws
// models::ReadError naming the event file when one cannot be read or holds no
// JSON (a file cut short among them): the conversation's rows stay as the
// index held them, and it is read again next time.
void openhands_messages(const std::string& events_folder, const models::MessageSink& sink);

// The events/ folder of every conversation, in path order.
ListFiles openhands_paths;

// openhands_messages as the table of sources calls it.
ReadFile read_openhands;

}  // namespace wendlow::sources
