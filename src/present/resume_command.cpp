#include "present/resume_command.hpp"

#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#include "present/resume_command_template.hpp"
#include "sources/agent_readers.hpp"
#include "sources/catalogue.hpp"
#include "sources/jsonl_adapters.hpp"

namespace wendlow::present {

namespace {

bool is_shell_safe(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '_':
        case '@':
        case '%':
        case '+':
        case '=':
        case ':':
        case ',':
        case '.':
        case '/':
        case '-':
            return true;
        default:
            return false;
    }
}

bool any_id(std::string_view) { return true; }

// Amp reopens its threads ("T-..."); the prompts of its history are no thread.
bool amp_thread_id(std::string_view id) { return id.rfind("T-", 0) == 0; }

// Only Cline's command-line sessions ("1784094124598_rruoq") can be resumed;
// a task of the VS Code extension (its id all digits) reopens from its panel.
bool cline_cli_id(std::string_view id) {
    for (char c : id)
        if (c < '0' || c > '9') return true;
    return false;
}

// A Gemini checkpoint reopens with "/chat resume <tag>" inside Gemini only.
bool gemini_session_id(std::string_view id) { return !sources::is_gemini_checkpoint_id(id); }

struct BuiltinCommand {
    const char* source;
    const char* command;
    bool (*applies)(std::string_view session_id);
};

// The agents' own syntax for reopening a session by id.
constexpr std::array<BuiltinCommand, 12> BUILTIN_COMMANDS = {{
    {"codex", "codex resume ", any_id},
    {"claude", "claude --resume ", any_id},
    {"omp", "omp --resume ", any_id},
    {"droid", "droid --resume ", any_id},
    {"opencode", "opencode --session ", any_id},
    {"amp", "amp threads continue ", amp_thread_id},
    {"copilot", "copilot --resume ", any_id},
    {"gemini", "gemini --resume ", gemini_session_id},
    {"qwen", "qwen --resume ", any_id},
    {"kimi", "kimi -r ", any_id},
    {"crush", "crush -s ", any_id},
    {"cline", "cline --id ", cline_cli_id},
}};

// The agents that reopen a session from its transcript file, not its id
// (pi's "--session <path>  Use specific session file").
constexpr std::array<std::pair<const char*, const char*>, 1> FILE_COMMANDS = {{
    {"pi", "pi --session "},
}};

const std::string RESUME_TEMPLATE_FIELD_LIST = "cwd, session_id, source";

bool is_template_field(std::string_view name) {
    return name == "cwd" || name == "session_id" || name == "source";
}

void validate_pieces(std::string_view text) {
    std::vector<TemplatePiece> pieces;
    try {
        pieces = parse_resume_template(text);
    } catch (const TemplateSyntaxError& error) {
        throw profiles::InvalidValueError(std::string("Invalid resume template: ") + error.what());
    }
    for (const TemplatePiece& piece : pieces) {
        if (!piece.has_field) continue;
        const std::string& field = piece.field_name;
        if (!field.empty()) {
            std::string root = field.substr(0, field.find('.'));
            root = root.substr(0, root.find('['));
            if (!is_template_field(root))
                throw profiles::InvalidValueError("Resume template field is not supported: " + root +
                                                  ". Use only: " + RESUME_TEMPLATE_FIELD_LIST);
            if (field.size() > root.size())
                throw profiles::InvalidValueError("Resume template field '" + root +
                                                  "' must not use attribute or index access. Write {" + root +
                                                  "} instead of {" + field + "}.");
        }
        if (!piece.spec.empty()) validate_pieces(piece.spec);
    }
}

}  // namespace

std::string shell_quote(std::string_view text) {
    if (text.empty()) return "''";
    bool safe = true;
    for (char c : text)
        if (!is_shell_safe(c)) {
            safe = false;
            break;
        }
    if (safe) return std::string(text);
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\"'\"'";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

bool resumes_by_file(std::string_view source) {
    for (const auto& [name, command] : FILE_COMMANDS)
        if (source == name) return true;
    return false;
}

std::string resume_command_for(const std::string& source, const std::string& session_id,
                               const std::string& cwd, const std::string& session_file,
                               const profiles::ProfileMap* profiles) {
    if (session_id.empty()) return {};
    // A profile that kept a name built in later is still the source of that name.
    const auto found = profiles == nullptr ? profiles::ProfileMap::const_iterator() : profiles->find(source);
    const bool is_profile = profiles != nullptr && found != profiles->end();
    const bool builtin_hidden = is_profile && sources::profile_may_hide_builtin(source);
    const std::string prefix = cwd.empty() ? std::string() : "cd " + shell_quote(cwd) + " && ";
    for (const BuiltinCommand& builtin : BUILTIN_COMMANDS) {
        if (source != builtin.source || builtin_hidden) continue;
        if (!builtin.applies(session_id)) break;
        // A sub-agent's session reopens as the conversation that ran it.
        const std::string id =
            source == "claude" ? sources::claude_parent_session_id(session_id) : session_id;
        return prefix + builtin.command + shell_quote(id);
    }
    for (const auto& [name, command] : FILE_COMMANDS) {
        if (source != name || builtin_hidden) continue;
        if (session_file.empty()) return {};
        return prefix + command + shell_quote(session_file);
    }
    if (!is_profile) return {};
    if (found->second.resume_template.empty()) return {};
    return expand_resume_template(found->second.resume_template, shell_quote(source), shell_quote(session_id),
                                  shell_quote(cwd))
        .value_or(std::string());
}

std::string missing_folder_notice(const std::string& command, const std::string& folder) {
    if (folder.empty() || command.rfind("cd " + shell_quote(folder) + " && ", 0) != 0) return {};
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return {};
    return "The session's folder no longer exists: " + folder;
}

void validate_resume_template(std::string_view template_text) {
    if (template_text.empty()) return;
    validate_pieces(template_text);
}

}  // namespace wendlow::present
