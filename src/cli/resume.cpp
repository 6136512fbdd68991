// The `resume` command: only the command that reopens a session, for pasting
// or for scripts.

#include <iostream>

#include "cli/brief.hpp"
#include "cli/commands.hpp"
#include "present/redaction.hpp"
#include "present/resume_command.hpp"

namespace wendlow::cli {

std::string session_resume_command(const ResolvedSession& session, const profiles::ProfileMap* profiles) {
    const std::string cwd = first_non_empty(session.rows, &store::MessageRow::cwd);
    // The latest row's file, as store::session_resume_file gives it: the rows
    // are in its order.
    const std::string file = session.rows.empty() ? std::string() : session.rows.back().path;
    return present::resume_command_for(session.source, session.session_id, cwd, file, profiles);
}

std::string no_resume_command_message(const std::string& source) {
    return "No verified resume command for source: " + source;
}

int cmd_resume(const CliArgs& args) {
    auto lookup = lookup_session_for_command(args);
    if (!lookup) return 1;
    const ResolvedSession& session = lookup->session;
    const std::string command = session_resume_command(session, &lookup->profiles);
    if (command.empty()) {
        std::cout << present::terminal_safe(no_resume_command_message(session.source)) << "\n";
        return 1;
    }
    // Ids and directories come from transcripts; the quoting keeps them one
    // shell word each, and this keeps control characters off the terminal.
    std::cout << present::terminal_safe(command) << "\n";
    // The command stays on standard output for scripts that keep it; the
    // person running it learns first why its `cd` would fail.
    const std::string notice =
        present::missing_folder_notice(command, first_non_empty(session.rows, &store::MessageRow::cwd));
    if (!notice.empty()) std::cerr << present::terminal_safe(notice) << "\n";
    return 0;
}

}  // namespace wendlow::cli
