#pragma once
// GitHub Copilot Chat in VS Code (and Code - Insiders, VSCodium, a remote
// host's VS Code server). A chat is kept by VS Code itself in the user folder,
// per workspace in workspaceStorage/<id>/chatSessions/<session id>.json (a
// whole document) or .jsonl (a log of changes to one), without a folder in
// globalStorage/emptyWindowChatSessions/; newer Copilot Chat also writes
// workspaceStorage/<id>/GitHub.copilot-chat/transcripts/<session id>.jsonl in
// Copilot CLI's event form. The workspace's folder is named by the
// workspace.json beside them.

#include <string>
#include <vector>

#include "json/json.hpp"
#include "models/message_sink.hpp"
#include "paths/path_order.hpp"
#include "sources/builtin_source.hpp"
#include "sources/catalogue_roots.hpp"

namespace wendlow::sources {

// Every chat file of every VS Code user folder found, each chat once: a
// transcript is left out where its workspace keeps the same chat in
// chatSessions/, which also holds its title.
ListFiles vscode_copilot_paths;

// Hands the messages of one chat file to `sink` (source "vscode-copilot"):
// each request's prompt and the text of its response. Throws
// models::ReadError when the file cannot be read or holds no JSON document.
void vscode_copilot_messages(const std::string& path, const models::MessageSink& sink);
ReadFile read_vscode_copilot;

// The session a chatSessions .jsonl leaves once its changes are replayed in
// order (kind 0 the whole session, 1 a value set at a key path, 2 items
// appended to the array there after cutting it at "i", 3 a key deleted), with
// only what a message is made of kept. Exposed for tests.
json::Json replay_chat_log(const std::string& path);

// The whole-file form: its requests, reduced the same way, handed into
// `requests` as the file is read, and the rest of the session returned.
// Throws models::ReadError as sources::read_json_file does.
json::Json read_chat_document(const std::string& path, std::vector<json::Json>& requests);

// A response's text: its markdown parts in order, a reference inline as its
// file's name, the parts that are tools, edits or thinking left out.
std::string chat_response_text(const json::Json* response);

}  // namespace wendlow::sources
