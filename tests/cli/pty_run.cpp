// The pseudo-terminal runner: forkpty, then read the terminal's master side
// until the child has closed its end.

#include "pty_run.hpp"

#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include "harness.hpp"

namespace wendlow::testing {

PtyResult run_in_pty(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& envp, const std::string& cwd, unsigned short columns,
                     const std::string& interrupt_after, unsigned short rows) {
    ExecArrays exec = exec_arrays(program, args, envp);

    termios mode{};
    ::cfmakeraw(&mode);
    winsize size{};
    size.ws_row = rows;
    size.ws_col = columns;

    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, &mode, &size);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::execve(program.c_str(), exec.argv.data(), exec.env.data());
        ::_exit(127);
    }

    PtyResult result;
    bool interrupted = interrupt_after.empty();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
            result.output.append(buffer, static_cast<std::size_t>(n));
            if (!interrupted && result.output.find(interrupt_after) != std::string::npos) {
                // The terminal sends Ctrl-C's SIGINT to its foreground group.
                ::kill(-pid, SIGINT);
                interrupted = true;
            }
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the child and its descendants have closed the terminal
        }
    }
    ::close(master);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace wendlow::testing
