/*
 * Drives a terminal by running the tmux program once for each action. The methods build argument
 * lists and hand them to one private function, which adds the socket name and turns a failed
 * command into an exception. The constructor starts a detached session named "t", which the other
 * calls target, and the destructor kills the server. Waiting means capturing the screen again and
 * again until a condition holds or the time is up.
 */
#include "tmux_pane.hpp"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "harness.hpp"

namespace wendlow::testing {

namespace {

constexpr auto POLL_EVERY = std::chrono::milliseconds(40);

std::vector<std::string> tmux_environment() {
    // The server needs a UTF-8 locale to measure wide characters as the
    // program does; nothing else of ours reaches it.
    return {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "TERM=xterm-256color"};
}

// Single quotes keep the shell from expanding anything. A quote inside the text closes the string,
// adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_word(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

bool tmux_available() {
    RunOptions options;
    const RunResult result = run_process("/bin/sh", {"-c", "command -v tmux"}, tmux_environment(), options);
    return result.status == 0;
}

TmuxPane::TmuxPane(const std::vector<std::string>& env, const std::string& folder, int columns, int rows) {
    static std::atomic<int> counter{0};
    // The process id separates test programs running at once, the counter separates panes within
    // one program, so no two share a server.
    socket_ = "wendlow-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    // env -i drops everything tmux itself puts into the environment, leaving the shell just the
    // variables listed.
    std::string command = "cd " + shell_word(folder) + " && exec env -i";
    for (const std::string& variable : env) command += " " + shell_word(variable);
    command += " bash --norc --noprofile";
    tmux({"-f", "/dev/null", "new-session", "-d", "-s", "t", "-x", std::to_string(columns), "-y",
          std::to_string(rows), command});
    tmux({"set-option", "-t", "t", "status", "off"});
}

TmuxPane::~TmuxPane() {
    // An exception leaving a destructor would end the whole test program.
    try {
        tmux({"kill-server"});
    } catch (...) {
    }
}

std::string TmuxPane::tmux(const std::vector<std::string>& args) const {
    std::vector<std::string> all{"-u", "-L", socket_};
    all.insert(all.end(), args.begin(), args.end());
    RunOptions options;
    const RunResult result = run_process("/usr/bin/tmux", all, tmux_environment(), options);
    // kill-server may fail because the server is already gone, for instance after its shell has
    // exited.
    if (result.status != 0 && args.front() != "kill-server")
        throw std::runtime_error("tmux " + args.front() + " failed: " + result.err);
    return result.out;
}

// With -l tmux takes the text literally, so "Enter" is typed as five letters and not pressed as a
// key.
void TmuxPane::type(const std::string& text) { tmux({"send-keys", "-t", "t", "-l", text}); }

void TmuxPane::keys(const std::vector<std::string>& names) {
    std::vector<std::string> args{"send-keys", "-t", "t"};
    args.insert(args.end(), names.begin(), names.end());
    tmux(args);
}

void TmuxPane::run(const std::string& command_line) {
    type(command_line);
    keys({"Enter"});
}

void TmuxPane::resize(int columns, int rows) {
    tmux({"resize-window", "-t", "t", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

std::string TmuxPane::screen() const { return tmux({"capture-pane", "-p", "-t", "t"}); }

std::vector<std::string> TmuxPane::screen_lines() const { return lines(screen()); }

std::string TmuxPane::painted_screen() const { return tmux({"capture-pane", "-e", "-p", "-t", "t"}); }

bool TmuxPane::wait_for(const std::function<bool(const std::string&)>& ready,
                        std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // The screen is looked at before the clock, so even a timeout of zero gets one check.
        if (ready(screen())) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(POLL_EVERY);
    }
}

bool TmuxPane::wait_for_text(const std::string& text, std::chrono::milliseconds timeout) const {
    return wait_for([&](const std::string& screen) { return screen.find(text) != std::string::npos; },
                    timeout);
}

bool wait_for_file(const std::string& path, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        std::error_code error;
        // On failure file_size returns the largest value of its type, which is above zero, so the
        // error has to be tested as well.
        if (std::filesystem::file_size(path, error) > 0 && !error) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(POLL_EVERY);
    }
}

}  // namespace wendlow::testing
