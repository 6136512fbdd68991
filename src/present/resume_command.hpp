#pragma once
// Shell commands that reopen a session in its own agent. The tool only prints
// them; it never runs them.

#include <string>
#include <string_view>

#include "profiles/source_profile.hpp"

namespace wendlow::present {

// One word for a POSIX shell: "''" for the empty text, the text itself when
// every character is in [A-Za-z0-9_@%+=:,./-], else the text in single quotes
// with each inner quote written as '"'"'.
std::string shell_quote(std::string_view text);

// The command that resumes the session, or "" when there is none. The agents
// with a built-in command get it (with "cd {cwd} && " in front when the
// directory is known) for the sessions it can reopen: by session id, or for pi
// by `session_file`, the transcript file the session was read from ("" when it
// is not known: then there is no command). Any other source, and a profile
// that hides a later built-in source, uses its profile's resume template, if
// it has one that expands. `profiles` may be null. Never throws.
// True for a source whose built-in command reopens a file, not an id (pi).
bool resumes_by_file(std::string_view source);

// When `command` begins by changing to `folder` and that folder is gone (the
// project moved or was deleted), the line that says so: "The session's folder
// no longer exists: FOLDER". "" otherwise. The command would stop at its
// `cd` with the shell's own less helpful message.
std::string missing_folder_notice(const std::string& command, const std::string& folder);

std::string resume_command_for(const std::string& source, const std::string& session_id,
                               const std::string& cwd, const std::string& session_file,
                               const profiles::ProfileMap* profiles);

// Returns when the template is acceptable (the empty one is); otherwise throws
// profiles::InvalidValueError with the message to show the user.
void validate_resume_template(std::string_view template_text);

}  // namespace wendlow::present
