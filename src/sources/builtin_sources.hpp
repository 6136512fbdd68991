#pragma once
// The one table of built-in sources. A row says everything the rest of the
// program asks about a source: its name, where its files are, how one file is
// read (whole, and on from where an earlier reading stopped), how a session
// of it is reopened, whether it looks in project folders, and which
// environment variables move its files. The source names, their order, the
// reserved profile names, `sources`, the doctor and the completions all come
// from here, so a new agent is its reader file (its header declaring its
// functions with the types of builtin_source.hpp, included below) and one
// row.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "sources/agent_locations.hpp"
#include "sources/antigravity_reader.hpp"
#include "sources/builtin_source.hpp"
#include "sources/cursor_agent_reader.hpp"
#include "sources/hermes_reader.hpp"
#include "sources/openclaw_reader.hpp"
#include "sources/openhands_reader.hpp"
#include "sources/vibe_reader.hpp"
#include "sources/vscode_copilot_reader.hpp"
#include "sources/windsurf_reader.hpp"

namespace wendlow::sources {

// The functions the rows name that no reader header declares (builtin_sources.cpp).
ListFiles codex_paths, claude_paths, cursor_paths, pi_paths, omp_paths, amp_paths, droid_paths,
    opencode_paths;
ReadFile read_codex, read_claude, read_cursor, read_agent_jsonl, read_amp, read_opencode, read_copilot,
    read_gemini, read_qwen, read_kimi, read_crush, read_goose, read_kilo, read_cline, read_roo, read_continue,
    read_aider, read_zed, read_opencode_go;
ReadFileFrom read_codex_from, read_claude_from, read_agent_jsonl_from, read_amp_from;
std::optional<std::string> claude_session_to_resume(const std::string& session_id);
std::optional<std::string> amp_session_to_resume(const std::string& session_id);
std::optional<std::string> gemini_session_to_resume(const std::string& session_id);
std::optional<std::string> cline_session_to_resume(const std::string& session_id);

// In the order a refresh reads them: the first eight, then the agents added
// later (a custom profile could take one of those names before it was built
// in).
inline constexpr std::array BUILTIN_SOURCES = {
    BuiltinSource{.name = "codex",
                  .list = codex_paths,
                  .read = read_codex,
                  .read_from = read_codex_from,
                  .resume = {ResumeBy::SessionId, "codex resume "},
                  .location_variables = {"CODEX_HOME"}},
    BuiltinSource{.name = "claude",
                  .list = claude_paths,
                  .read = read_claude,
                  .read_from = read_claude_from,
                  .resume = {ResumeBy::SessionId, "claude --resume ", claude_session_to_resume}},
    BuiltinSource{.name = "cursor", .list = cursor_paths, .read = read_cursor},
    // pi reopens a session from its transcript file ("--session <path>").
    BuiltinSource{.name = "pi",
                  .list = pi_paths,
                  .read = read_agent_jsonl,
                  .read_from = read_agent_jsonl_from,
                  .resume = {ResumeBy::SessionFile, "pi --session "}},
    BuiltinSource{.name = "omp",
                  .list = omp_paths,
                  .read = read_agent_jsonl,
                  .read_from = read_agent_jsonl_from,
                  .resume = {ResumeBy::SessionId, "omp --resume "}},
    BuiltinSource{.name = "amp",
                  .list = amp_paths,
                  .read = read_amp,
                  .read_from = read_amp_from,
                  .resume = {ResumeBy::SessionId, "amp threads continue ", amp_session_to_resume}},
    BuiltinSource{.name = "droid",
                  .list = droid_paths,
                  .read = read_agent_jsonl,
                  .read_from = read_agent_jsonl_from,
                  .resume = {ResumeBy::SessionId, "droid --resume "}},
    BuiltinSource{.name = "opencode",
                  .list = opencode_paths,
                  .read = read_opencode,
                  .resume = {ResumeBy::SessionId, "opencode --session "}},
    BuiltinSource{.name = "copilot",
                  .list = copilot_paths,
                  .read = read_copilot,
                  .resume = {ResumeBy::SessionId, "copilot --resume "},
                  .location_variables = {"COPILOT_HOME"}},
    BuiltinSource{.name = "gemini",
                  .list = gemini_paths,
                  .read = read_gemini,
                  .resume = {ResumeBy::SessionId, "gemini --resume ", gemini_session_to_resume},
                  .location_variables = {"GEMINI_CLI_HOME"}},
    BuiltinSource{.name = "qwen",
                  .list = qwen_paths,
                  .read = read_qwen,
                  .resume = {ResumeBy::SessionId, "qwen --resume "},
                  .location_variables = {"QWEN_RUNTIME_DIR"}},
    BuiltinSource{.name = "kimi",
                  .list = kimi_paths,
                  .read = read_kimi,
                  .resume = {ResumeBy::SessionId, "kimi -r "},
                  .location_variables = {"KIMI_SHARE_DIR"}},
    BuiltinSource{.name = "crush",
                  .list = crush_paths,
                  .read = read_crush,
                  .resume = {ResumeBy::SessionId, "crush -s "},
                  .looks_in_project_folders = true,
                  .location_variables = {"CRUSH_GLOBAL_DATA"}},
    BuiltinSource{
        .name = "goose", .list = goose_paths, .read = read_goose, .location_variables = {"GOOSE_PATH_ROOT"}},
    BuiltinSource{.name = "kilo", .list = kilo_paths, .read = read_kilo, .location_variables = {"KILO_DB"}},
    BuiltinSource{.name = "cline",
                  .list = cline_paths,
                  .read = read_cline,
                  .resume = {ResumeBy::SessionId, "cline --id ", cline_session_to_resume},
                  .location_variables = {"CLINE_DIR"}},
    BuiltinSource{.name = "roo", .list = roo_paths, .read = read_roo},
    BuiltinSource{.name = "continue",
                  .list = continue_paths,
                  .read = read_continue,
                  .location_variables = {"CONTINUE_GLOBAL_DIR"}},
    BuiltinSource{.name = "aider", .list = aider_paths, .read = read_aider, .looks_in_project_folders = true},
    BuiltinSource{.name = "zed", .list = zed_paths, .read = read_zed},
    // The archived Go OpenCode, Crush's forerunner: Crush's tables in each
    // project's .opencode/opencode.db, under a name of its own.
    BuiltinSource{.name = "opencode-go",
                  .list = opencode_go_paths,
                  .read = read_opencode_go,
                  .looks_in_project_folders = true},
    // OpenClaw reopens a session by the key sessions.json gives its file.
    BuiltinSource{.name = "openclaw",
                  .list = openclaw_paths,
                  .read = read_openclaw,
                  .read_from = read_openclaw_from,
                  .resume = {ResumeBy::SessionFile, "openclaw resume ", openclaw_session_key},
                  .location_variables = {"OPENCLAW_STATE_DIR"}},
    BuiltinSource{.name = "vibe",
                  .list = vibe_paths,
                  .read = read_vibe,
                  .resume = {ResumeBy::SessionId, "vibe --resume "},
                  .location_variables = {"VIBE_HOME"}},
    BuiltinSource{.name = "cursor-agent",
                  .list = cursor_agent_paths,
                  .read = read_cursor_agent,
                  .resume = {ResumeBy::SessionId, "agent --resume "},
                  .one_file_per_session = true,
                  .location_variables = {"CURSOR_CONFIG_DIR"}},
    // Copilot Chat's sessions reopen only from VS Code's chat history.
    BuiltinSource{.name = "vscode-copilot",
                  .list = vscode_copilot_paths,
                  .read = read_vscode_copilot,
                  .one_file_per_session = true,
                  .location_variables = {"VSCODE_PORTABLE", "VSCODE_APPDATA"}},
    BuiltinSource{.name = "hermes",
                  .list = hermes_paths,
                  .read = read_hermes,
                  .resume = {ResumeBy::SessionId, "hermes --resume "},
                  .location_variables = {"HERMES_HOME"}},
    // OpenHands documents a resume command only for the conversations of its
    // newer command line, which keeps them elsewhere; these reopen in its web app.
    BuiltinSource{.name = "openhands",
                  .list = openhands_paths,
                  .read = read_openhands,
                  .location_variables = {"FILE_STORE_PATH"}},
    BuiltinSource{.name = "windsurf",
                  .list = windsurf_paths,
                  .read = read_windsurf,
                  .unreadable_note = windsurf_unreadable_note},
    BuiltinSource{.name = "antigravity", .list = antigravity_paths, .read = read_antigravity},
};

// How many rows were built in from the start.
inline constexpr std::size_t FIRST_SOURCE_COUNT = 8;

// True for a row after the first eight: a custom profile of its name, made
// before the name was built in, keeps being read as the profile and hides
// the row.
constexpr bool profile_may_hide(const BuiltinSource& source) {
    return &source >= BUILTIN_SOURCES.data() + FIRST_SOURCE_COUNT;
}

// The row of a built-in name; null for any other name.
constexpr const BuiltinSource* find_builtin_source(std::string_view name) {
    for (const BuiltinSource& source : BUILTIN_SOURCES)
        if (source.name == name) return &source;
    return nullptr;
}

}  // namespace wendlow::sources
