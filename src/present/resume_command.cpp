/*
 * Builds the shell command that reopens a session and checks the templates a profile may supply
 * for it. A built-in source's own rule is tried first; the profile's template serves sources
 * without one, and also those whose rule yields no argument. Session values pass through
 * shell_quote before they join a command. missing_folder_notice later recognises the "cd" prefix
 * by rebuilding it, so both places must spell it alike.
 */
#include "present/resume_command.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "present/resume_command_template.hpp"
#include "sources/builtin_sources.hpp"

namespace wendlow::present {

namespace {

// The ranges are spelled out, so the locale has no say. Bytes of non-ASCII UTF-8 characters reach
// the default case and cause quoting.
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

const std::string RESUME_TEMPLATE_FIELD_LIST = "cwd, session_id, source";

bool is_template_field(std::string_view name) {
    return name == "cwd" || name == "session_id" || name == "source";
}

// Checks syntax and field names, then calls itself on each format spec, since a spec may hold
// placeholders: for "{cwd:>{source}}" the second pass parses ">{source}" and checks "source".
void validate_pieces(std::string_view text) {
    std::vector<TemplatePiece> pieces;
    try {
        pieces = parse_resume_template(text);
    } catch (const TemplateSyntaxError& error) {
        // Callers then have a single exception type to handle for a rejected template.
        throw profiles::InvalidValueError(std::string("Invalid resume template: ") + error.what());
    }
    for (const TemplatePiece& piece : pieces) {
        if (!piece.has_field) continue;
        const std::string& field = piece.field_name;
        if (!field.empty()) {
            // Cuts at the first dot, then at the first bracket: "cwd[0].x" becomes "cwd[0]", then
            // "cwd". Without either character, find gives npos and the whole name stays.
            std::string root = field.substr(0, field.find('.'));
            root = root.substr(0, root.find('['));
            if (!is_template_field(root))
                throw profiles::InvalidValueError("Resume template field is not supported: " + root +
                                                  ". Use only: " + RESUME_TEMPLATE_FIELD_LIST);
            // A name longer than its root lost something in the cuts: "cwd.name" has 8 characters,
            // its root 3.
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
    // Without the quotes an empty argument would vanish from the command line and shift those
    // after it.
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
        // Single quotes cannot hold a single quote in a POSIX shell, so the string is closed, the
        // quote is added inside double quotes, and the string reopens: it's becomes 'it'"'"'s'.
        if (c == '\'')
            quoted += "'\"'\"'";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

bool resumes_by_file(std::string_view source) {
    const sources::BuiltinSource* builtin = sources::find_builtin_source(source);
    return builtin != nullptr && builtin->resume.by == sources::ResumeBy::SessionFile;
}

std::string resume_command_for(const std::string& source, const std::string& session_id,
                               const std::string& cwd, const std::string& session_file,
                               const profiles::ProfileMap* profiles) {
    // Applies to sources resumed by file too: without an id they get no command.
    if (session_id.empty()) return {};
    // A profile that kept a name built in later is still the source of that name.
    const auto found = profiles == nullptr ? profiles::ProfileMap::const_iterator() : profiles->find(source);
    const bool is_profile = profiles != nullptr && found != profiles->end();
    const sources::BuiltinSource* builtin = sources::find_builtin_source(source);
    const bool builtin_hidden = is_profile && builtin != nullptr && sources::profile_may_hide(*builtin);
    // With "&&" the agent does not start in the wrong directory when the cd fails.
    const std::string prefix = cwd.empty() ? std::string() : "cd " + shell_quote(cwd) + " && ";
    if (builtin != nullptr && !builtin_hidden) {
        const sources::ResumeRule& rule = builtin->resume;
        if (rule.by == sources::ResumeBy::SessionId) {
            const std::optional<std::string> id =
                rule.session_to_resume == nullptr ? session_id : rule.session_to_resume(session_id);
            // The argument follows the command text directly, so any space between them must be
            // part of rule.command. Without an id, control falls through to the profile's
            // template.
            if (id) return prefix + std::string(rule.command) + shell_quote(*id);
        } else if (rule.by == sources::ResumeBy::SessionFile) {
            // An unknown file ends the search here, without trying a template.
            if (session_file.empty()) return {};
            const std::optional<std::string> argument =
                rule.session_to_resume == nullptr ? session_file : rule.session_to_resume(session_file);
            if (argument) return prefix + std::string(rule.command) + shell_quote(*argument);
        }
    }
    if (!is_profile) return {};
    if (found->second.resume_template.empty()) return {};
    // The values go in already quoted, so an unknown cwd arrives as '' and a width in the template
    // counts the quotes. The prefix is not added: a template that needs a cd must contain it.
    return expand_resume_template(found->second.resume_template, shell_quote(source), shell_quote(session_id),
                                  shell_quote(cwd))
        .value_or(std::string());
}

std::string missing_folder_notice(const std::string& command, const std::string& folder) {
    // rfind from position 0 can match only at the start, so a "cd" later in the command does not
    // count.
    if (folder.empty() || command.rfind("cd " + shell_quote(folder) + " && ", 0) != 0) return {};
    std::error_code error;
    // The error_code overload reports a failed lookup by returning false rather than throwing.
    if (std::filesystem::is_directory(folder, error)) return {};
    return "The session's folder no longer exists: " + folder;
}

void validate_resume_template(std::string_view template_text) {
    if (template_text.empty()) return;
    validate_pieces(template_text);
}

}  // namespace wendlow::present
