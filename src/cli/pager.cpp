/*
 * Prints lines to a terminal and hands them to a pager once they fill the screen, with PagedOutput
 * as the state shared by the calls. paged_output_for_stdout sets it up, write_line holds, pipes or
 * prints each line, and finish_output must come last to flush what is held and wait for the child.
 * If no pager can be started, output falls back to plain printing for good. start_pattern is read
 * only when the pager starts, so it has to be set before the screen fills.
 */
#include "cli/pager.hpp"

#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

extern char** environ;

namespace wendlow::cli {

namespace {

// A pipe may take fewer bytes than offered, so the loop goes on with the rest; a signal's
// interruption is retried.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// "/usr/bin/less -F" gives "less"; a blank command gives "".
std::string first_word_name(std::string_view command) {
    const std::size_t begin = command.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return "";
    const std::size_t end = command.find_first_of(" \t", begin);
    std::string_view word = command.substr(begin, end == std::string_view::npos ? end : end - begin);
    const std::size_t slash = word.rfind('/');
    if (slash != std::string_view::npos) word.remove_prefix(slash + 1);
    return std::string(word);
}

// Starts the pager on a pipe; false when it cannot be started.
bool start_pager(PagedOutput& out) {
    // Must outlive the spawn call, since argv points into these strings.
    const std::vector<std::string> words = pager_command(std::getenv("PAGER"), out.start_pattern);
    int fds[2];
    if (::pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // If the child kept the write end, it would never see the end of its own input.
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (failed != 0) {
        ::close(fds[1]);
        return false;
    }
    // A reader that quits early must end the writing, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    out.pager = pid;
    out.pager_input = fds[1];
    return true;
}

}  // namespace

PagedOutput paged_output_for_stdout() {
    PagedOutput out;
    out.may_page = ::isatty(STDOUT_FILENO) == 1;
    struct winsize size {};
    if (out.may_page && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0)
        out.rows = size.ws_row;
    // `size` starts zeroed, so a failed ioctl leaves the default width in place.
    if (out.may_page && size.ws_col > 0) out.columns = size.ws_col;
    return out;
}

// With 24 rows, 23 lines are held and the 24th starts the pager, which gets all 24 at once.
bool write_line(PagedOutput& out, std::string_view line) {
    if (out.closed) return false;
    if (out.pager_input >= 0) {
        std::string bytes(line);
        bytes += '\n';
        if (!write_all(out.pager_input, bytes)) out.closed = true;
        return !out.closed;
    }
    if (!out.may_page) {
        std::cout << line << '\n';
        if (!std::cout) out.closed = true;
        return !out.closed;
    }
    out.held.append(line).push_back('\n');
    ++out.held_lines;
    // The screen keeps its last row for the shell's prompt.
    if (out.held_lines < out.rows) return true;
    if (!start_pager(out)) {
        // Sends later lines straight to std::cout, behind the held ones printed here.
        out.may_page = false;
        std::cout << out.held;
        out.held.clear();
        return true;
    }
    if (!write_all(out.pager_input, out.held)) out.closed = true;
    out.held.clear();
    return !out.closed;
}

void finish_output(PagedOutput& out) {
    if (!out.held.empty()) {
        std::cout << out.held;
        out.held.clear();
    }
    std::cout << std::flush;
    // Closing comes before waiting: the pager needs the end of its input, and waiting first could
    // block both sides.
    if (out.pager_input >= 0) {
        ::close(out.pager_input);
        out.pager_input = -1;
    }
    if (out.pager > 0) {
        int status = 0;
        while (::waitpid(out.pager, &status, 0) < 0 && errno == EINTR) {
        }
        out.pager = -1;
    }
}

// "a.b" becomes "^a\.b".
std::string line_start_pattern(std::string_view text) {
    std::string pattern = "^";
    for (const char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

std::vector<std::string> pager_command(const char* pager_variable, const std::string& start_pattern) {
    const std::string start = start_pattern.empty() ? "" : "+/" + start_pattern;
    if (pager_variable && *pager_variable) {
        // $PAGER is a command line of the user's own; the pattern goes to it
        // as one argument, never through the shell's parsing.
        std::vector<std::string> words{"/bin/sh", "-c", std::string(pager_variable) + " \"$@\"", "sh"};
        // After `sh -c`, "sh" fills $0 and this word becomes $1, which "$@" passes on unsplit.
        if (!start.empty() && first_word_name(pager_variable) == "less") words.push_back(start);
        return words;
    }
    std::vector<std::string> words{"less", "-R"};
    if (!start.empty()) words.push_back(start);
    return words;
}

}  // namespace wendlow::cli
