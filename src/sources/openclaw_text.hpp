#pragma once
// What OpenClaw wraps around a message on its way between a chat channel
// (Telegram, WhatsApp, ...) and the model, taken off so that the index holds
// what a person wrote and what the agent answered. Only the forms OpenClaw
// is known to write are taken off, and only at the front of a message, so
// no text a person typed is lost:
// - "System: [<time>] ..." lines (events queued for the agent);
// - "Conversation info (untrusted metadata):" and "Sender (untrusted
//   metadata):" with the JSON block below them (fenced or bare);
// - a "[Sat 2026-04-04 04:03 UTC] " time prefix;
// - a "[cron:<job> ...] " prefix;
// - the "[Subagent Context] ..." paragraph of a sub-agent's task, and the
//   "[Subagent Task]:" label after it;
// - a reply tag "[[reply_to_current]]" or "[[reply_to:<id>]]" before an answer.

#include <string>
#include <string_view>

#include "json/json.hpp"

namespace wendlow::sources {

// A user message's text without the pieces above (newlines kept).
std::string openclaw_user_text(std::string_view text);

// An answer's text without a leading reply tag.
std::string openclaw_assistant_text(std::string_view text);

// The same on a message's content: a string, or the first text part of an
// array of parts. `role` is "user" or "assistant".
void unwrap_openclaw_content(const std::string& role, json::Json& content);

// False for a message that is OpenClaw talking to its agent, not a person:
// the heartbeat prompt ("Read HEARTBEAT.md ...") and its answer
// "HEARTBEAT_OK". `text` is the message's compacted text.
bool keeps_openclaw_text(const std::string& role, const std::string& text);

}  // namespace wendlow::sources
