#pragma once
// Runs the program inside a pseudo-terminal, the way a person at a terminal
// runs it: standard input, output and error are all the terminal, whose width
// is `columns` and height `rows`. Output processing is off, so line breaks arrive as written.

#include <string>
#include <vector>

namespace wendlow::testing {

struct PtyResult {
    int status = -1;
    std::string output;  // standard output and standard error as they reached the terminal
};

// Throws std::runtime_error when the terminal or the process cannot be made.
// With a non-empty `interrupt_after`, the process is sent SIGINT, as Ctrl-C
// sends it, once that text has reached the terminal.
PtyResult run_in_pty(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& envp, const std::string& cwd,
                     unsigned short columns = 100, const std::string& interrupt_after = "",
                     unsigned short rows = 40);

}  // namespace wendlow::testing
