#pragma once
// The events.jsonl form that GitHub Copilot CLI writes, and that Copilot Chat
// in VS Code also writes as its transcripts: one event per line, of which
// "user.message" and "assistant.message" are the conversation. Shared by the
// two readers, which know the session's folder and name from different
// files beside it.

#include <string>

#include "models/message_sink.hpp"

namespace wendlow::sources {

struct CopilotEventSession {
    std::string source;      // the source name each record gets
    std::string session_id;  // until a "session.start" event names it
    std::string cwd;         // kept unless empty, then the start event's context.cwd
    std::string title;       // else the first user text
};

// Hands the messages of one events file to `sink`; throws models::ReadError
// when the file cannot be read.
void copilot_event_messages(const std::string& path, CopilotEventSession session,
                            const models::MessageSink& sink);

}  // namespace wendlow::sources
