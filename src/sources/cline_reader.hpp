#pragma once
// Cline and Roo Code (the same task layout) keep each task in
// <VS Code global storage>/<extension>/tasks/<task id>/, whose
// api_conversation_history.json is the conversation as sent to the model:
// Anthropic-style messages with typed content parts, the file rewritten whole.
// The user's own words sit inside <task>, <user_message>, <feedback> and
// <answer> tags among text the extension adds (tool results, environment
// details), and the assistant's visible replies are its text parts and the
// texts of the tools that talk to the user. The task's folder and title come
// from its history item: Cline's state/taskHistory.json, Roo's
// history_item.json beside the conversation.
//
// The Cline CLI keeps sessions/<id>/<id>.json (a manifest with cwd and title)
// beside <id>.messages.json, whose user messages are the user's words as
// typed; from 3.x wrapped in <user_input mode="act">...</user_input>.

#include <string>
#include <string_view>

#include "json/json.hpp"
#include "models/message_sink.hpp"

namespace wendlow::sources {

// A task folder's api_conversation_history.json; records get `source`
// ("cline" or "roo"). Throws models::ReadError when the file cannot be read.
void cline_task_messages(const std::string& path, const std::string& source, const models::MessageSink& sink);

// A Cline CLI <id>.messages.json, source "cline".
void cline_cli_messages(const std::string& path, const models::MessageSink& sink);

// Cline's files of either kind, told apart by name.
void cline_messages(const std::string& path, const models::MessageSink& sink);

// The user's words in an extension-written text: the contents of every
// <task>, <user_message>, <feedback> and <answer> element, in order, joined
// by line breaks; "" when there is none.
std::string cline_tagged_user_text(std::string_view text);

// A Cline CLI user text: the contents of its <user_input ...> elements, in
// order, joined by line breaks; the text as it stands when it has none.
std::string cline_cli_user_text(std::string_view text);

// The visible text of one message: for the assistant its text parts and the
// texts of attempt_completion, ask_followup_question and plan_mode_respond
// calls; for the user its text parts, each through cline_tagged_user_text
// when `tagged_user_text`, else through cline_cli_user_text.
std::string cline_message_text(const json::Json& message, bool tagged_user_text);

}  // namespace wendlow::sources
