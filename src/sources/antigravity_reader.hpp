#pragma once
// Google Antigravity, the IDE (~/.gemini/antigravity) and its agy command
// line (~/.gemini/antigravity-cli), on every platform (%USERPROFILE% on
// Windows). Its conversations proper (conversations/<id>.pb) are encrypted;
// what can be read is the log each keeps of a conversation,
// brain/<conversation id>/.system_generated/logs/transcript_full.jsonl
// (transcript.jsonl holds the same lines with long fields cut: read only
// when the full one is missing). The log is a window of the conversation's
// steps, its first line not always step 0. Each line is one step {step_index,
// source, type, status, created_at, content?, thinking?, tool_calls?}: the
// user's requests (USER_INPUT, the text inside <USER_REQUEST>) and the
// model's answers (PLANNER_RESPONSE content) are the conversation; thinking,
// tool calls and tool steps, and the system's reminders, checkpoints and
// history are not. The log names no working directory (a command's Cwd is
// where the agent ran it, often its own scratch folder) and no title: the
// title is the first request.

#include <string>
#include <string_view>

#include "sources/builtin_source.hpp"

namespace wendlow::sources {

ListFiles antigravity_paths;
ReadFile read_antigravity;

// What the user typed in a USER_INPUT step: every <USER_REQUEST> block; a
// content without one less its <ADDITIONAL_METADATA> and
// <USER_SETTINGS_CHANGE> blocks (the local time, uploads, settings changes).
std::string antigravity_request_text(std::string_view content);

}  // namespace wendlow::sources
