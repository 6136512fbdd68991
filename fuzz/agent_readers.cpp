// The readers of the later agents: the input is one session file, read as
// JSONL by the Copilot, Gemini, Qwen, Kimi, OpenClaw, Vibe, Cursor agent,
// VS Code chat log, Windsurf, Antigravity and Hermes gateway readers, as a
// whole JSON document by the Gemini, Copilot, Continue, Amp thread, older
// Vibe, VS Code chat and Hermes session log readers and as one OpenHands
// event, as a Cursor agent .txt transcript, as YAML by the workspace.yaml
// reader, and as a message whose chat channel's wrapping OpenClaw's rules
// take off or whose request Antigravity's rules take out.

#include "sources/agent_readers.hpp"

#include <cstdint>
#include <fstream>

#include "fuzz_support.hpp"
#include "json/json.hpp"
#include "models/message_sink.hpp"
#include "sources/antigravity_reader.hpp"
#include "sources/cursor_agent_reader.hpp"
#include "sources/hermes_reader.hpp"
#include "sources/openclaw_reader.hpp"
#include "sources/openclaw_text.hpp"
#include "sources/openhands_reader.hpp"
#include "sources/simple_yaml.hpp"
#include "sources/vibe_reader.hpp"
#include "sources/vscode_copilot_reader.hpp"
#include "sources/windsurf_reader.hpp"

namespace {

// Whole-document readers raise ReadError for what is no JSON document.
template <typename Reader>
void read_tolerating_errors(Reader reader, const std::string& path,
                            const wendlow::models::MessageSink& sink) {
    try {
        reader(path, sink);
    } catch (const wendlow::models::ReadError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wendlow;
    const std::string_view bytes = fuzz::as_text(data, size);
    const std::string& jsonl = fuzz::scratch_file(bytes, ".jsonl");
    static const fuzz::ScratchCleanup cleanup(jsonl);
    static const std::string json = jsonl + ".json";
    static const fuzz::ScratchCleanup json_cleanup(json);
    static const std::string txt = jsonl + ".txt";
    static const fuzz::ScratchCleanup txt_cleanup(txt);
    for (const std::string* copy : {&json, &txt}) {
        std::ofstream out(*copy, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::size_t kept = 0;
    const models::MessageSink sink = [&](models::ThreadMessage&& message) {
        if (message.text.empty() || (message.role != "user" && message.role != "assistant")) std::abort();
        kept += message.text.size();
        return true;
    };
    sources::copilot_messages(jsonl, sink);
    sources::gemini_messages(jsonl, sink);
    sources::qwen_messages(jsonl, sink);
    sources::kimi_messages(jsonl, sink);
    sources::openclaw_messages(jsonl, sink);
    sources::vibe_messages(jsonl, sink);
    sources::cursor_agent_messages(jsonl, sink);
    sources::cursor_agent_messages(txt, sink);
    sources::vscode_copilot_messages(jsonl, sink);
    read_tolerating_errors(sources::vscode_copilot_messages, json, sink);
    read_tolerating_errors(sources::gemini_messages, json, sink);
    read_tolerating_errors(sources::copilot_messages, json, sink);
    read_tolerating_errors(sources::continue_messages, json, sink);
    read_tolerating_errors(sources::amp_thread_messages, json, sink);
    read_tolerating_errors(sources::vibe_messages, json, sink);
    read_tolerating_errors(
        [](const std::string& path, const models::MessageSink& to) {
            sources::read_windsurf("windsurf", path, to);
        },
        jsonl, sink);
    read_tolerating_errors(
        [](const std::string& path, const models::MessageSink& to) {
            sources::read_antigravity("antigravity", path, to);
        },
        jsonl, sink);
    read_tolerating_errors(sources::hermes_gateway_messages, jsonl, sink);
    read_tolerating_errors(sources::hermes_log_messages, json, sink);
    if (const std::optional<json::Json> event = json::try_parse_json(bytes)) {
        if (const auto turn = sources::openhands_event_turn(*event)) {
            if (turn->text.empty() || (turn->role != "user" && turn->role != "assistant")) std::abort();
            kept += turn->text.size();
        }
    }
    kept += sources::antigravity_request_text(bytes).size();
    // Taking the wrapping off never adds text.
    for (const std::string& unwrapped :
         {sources::openclaw_user_text(bytes), sources::openclaw_assistant_text(bytes)}) {
        if (unwrapped.size() > bytes.size() || bytes.substr(bytes.size() - unwrapped.size()) != unwrapped)
            std::abort();
        kept += unwrapped.size();
    }
    kept += sources::yaml_top_level_scalars(bytes).size();
    return kept == static_cast<std::size_t>(-1);
}
