#pragma once
// One pipe that wakes the picker's loop: the search and refresh threads write
// to it when they have news, and so do the signal handlers (resize, stop,
// continue, hang-up, terminate), which may do nothing more than write a byte.
// The loop waits on the pipe and the keyboard together.

#include <csignal>
#include <string>

namespace wendlow::pick {

// What a byte on the pipe means.
inline constexpr char WAKE_ANSWER = 'a';    // a search answer is ready
inline constexpr char WAKE_REFRESH = 'r';   // the background refresh ended
inline constexpr char WAKE_RESIZE = 'w';    // SIGWINCH
inline constexpr char WAKE_STOP = 'z';      // SIGTSTP from outside
inline constexpr char WAKE_CONTINUE = 'c';  // SIGCONT
inline constexpr char WAKE_QUIT = 'q';      // SIGINT, SIGTERM, SIGHUP or SIGQUIT

// Opens the pipe and installs the handlers of the signals above; the
// destructor puts the previous handlers back and closes the pipe. One at a
// time per process.
class SignalPipe {
public:
    SignalPipe();
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    int read_fd() const;
    // The bytes waiting on the pipe, without blocking.
    std::string drain() const;
    // The signal that asked the picker to quit, or 0.
    static int quit_signal();

private:
    int read_fd_ = -1;
};

// Writes one byte to the open pipe; safe from any thread and from a signal
// handler. Does nothing when no pipe is open.
void wake_picker(char why);

// While alive, the picker's signals are blocked in the calling thread, so that
// threads started meanwhile never receive them; the old mask comes back after.
class BlockedSignals {
public:
    BlockedSignals();
    ~BlockedSignals();
    BlockedSignals(const BlockedSignals&) = delete;
    BlockedSignals& operator=(const BlockedSignals&) = delete;

private:
    sigset_t old_mask_;
};

// Stops the whole process as SIGTSTP would by default (the shell takes the
// terminal back) and returns once it is continued. The caller has put the
// terminal back in its normal mode first.
void stop_process();

}  // namespace wendlow::pick
