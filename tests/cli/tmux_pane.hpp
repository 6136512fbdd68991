#pragma once
// A terminal for end-to-end tests of the picker: a tmux server of its own
// (private socket, no configuration file) running a plain shell whose
// environment is exactly the one given. Keys go in with send-keys, the screen
// comes back with capture-pane, and every wait polls with a timeout rather
// than sleeping a fixed time, so slow builds (sanitizers) pass too.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace wendlow::testing {

// True when a tmux executable can be run.
bool tmux_available();

class TmuxPane {
public:
    // Starts the server and a shell of `columns` x `rows`; `env` is the whole
    // environment of the shell ("NAME=value"), `folder` its working folder.
    TmuxPane(const std::vector<std::string>& env, const std::string& folder, int columns, int rows);
    ~TmuxPane();  // kills the server and everything in it
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    // Types the text as it stands (no key names).
    void type(const std::string& text);
    // Sends tmux key names ("Enter", "Down", "C-c", "M-Enter").
    void keys(const std::vector<std::string>& names);
    // Types a shell command line and Enter.
    void run(const std::string& command_line);
    void resize(int columns, int rows);

    // The visible screen, one line per row, without trailing blanks.
    std::string screen() const;
    std::vector<std::string> screen_lines() const;
    // The visible screen with its colours and attributes as escape codes.
    std::string painted_screen() const;

    // Polls the screen until `ready` holds; false after the timeout.
    bool wait_for(const std::function<bool(const std::string&)>& ready,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    bool wait_for_text(const std::string& text,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

private:
    std::string tmux(const std::vector<std::string>& args) const;

    std::string socket_;
};

// Polls until the file exists and is not empty; false after the timeout.
bool wait_for_file(const std::string& path, std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace wendlow::testing
