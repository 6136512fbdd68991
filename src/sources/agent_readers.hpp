#pragma once
// The readers of the agents that came after the first eight, and of Amp's
// thread files. Each turns one session file into ThreadMessage records handed
// to `sink` in order, opens its file when called and closes it when done or
// as soon as the sink returns false, and throws models::ReadError naming the
// path and the reason when the file cannot be opened or read.
//
// These read their file whole every time it changed: the formats that are
// rewritten in place or hold operations (Gemini, Continue, Amp's threads,
// Copilot's older files) must end as a whole read would, and the JSONL ones
// (Copilot, Qwen, Kimi) take their title or times from other files.

#include <string>
#include <string_view>

#include "models/message_sink.hpp"

namespace wendlow::sources {

// GitHub Copilot CLI: session-state/<id>/events.jsonl with workspace.yaml
// beside it, and the older history-session-state/<id>.json (source "copilot").
void copilot_messages(const std::string& path, const models::MessageSink& sink);

// Gemini CLI: tmp/<project>/chats/session-*.jsonl (operations) and the older
// whole-file session-*.json (source "gemini").
// Also an older store's tmp/<project>/logs.json (the prompts of the sessions
// that have no chat file) and checkpoint-<tag>.json (a saved conversation).
void gemini_messages(const std::string& path, const models::MessageSink& sink);

// True for the session id of a saved Gemini checkpoint, which only
// "/chat resume <tag>" inside Gemini reopens.
bool is_gemini_checkpoint_id(std::string_view session_id);

// Qwen Code: projects/<cwd slug>/chats/<id>.jsonl (source "qwen").
void qwen_messages(const std::string& path, const models::MessageSink& sink);

// Kimi CLI: sessions/<md5 of cwd>/<id>/context.jsonl, with wire.jsonl and
// state.json beside it (source "kimi").
void kimi_messages(const std::string& path, const models::MessageSink& sink);

// Continue: sessions/<id>.json, with sessions.json beside it (source "continue").
void continue_messages(const std::string& path, const models::MessageSink& sink);

// Amp's thread files threads/T-*.json: whole conversations (source "amp").
void amp_thread_messages(const std::string& path, const models::MessageSink& sink);

// True for an Amp thread file (a .json file), false for a history.jsonl.
bool is_amp_thread_file(const std::string& path);

}  // namespace wendlow::sources
