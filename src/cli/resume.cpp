// The `resume` command: only the command that reopens a session, for pasting
// or for scripts.

#include <iostream>

#include "cli/brief.hpp"
#include "cli/commands.hpp"
#include "cli/redaction.hpp"
#include "cli/resume_command.hpp"

namespace wendlow::cli {

int cmd_resume(const CliArgs& args) {
    auto profiles = profiles::load_profiles_for_cli(args.config);
    if (!profiles) return 1;
    store::ThreadStore store(args.db);
    ResolvedSession session;
    try {
        session = resolve_session(store, args.result_id, args.source);
    } catch (const SessionLookupError& e) {
        std::cout << terminal_safe(e.what()) << "\n";
        return 1;
    }
    store.close();
    const std::string cwd = first_non_empty(session.rows, &store::MessageRow::cwd);
    const std::string command = resume_command_for(session.source, session.session_id, cwd, &*profiles);
    if (command.empty()) {
        std::cout << "No verified resume command for source: " << terminal_safe(session.source) << "\n";
        return 1;
    }
    // Ids and directories come from transcripts; the quoting keeps them one
    // shell word each, and this keeps control characters off the terminal.
    std::cout << terminal_safe(command) << "\n";
    return 0;
}

}  // namespace wendlow::cli
