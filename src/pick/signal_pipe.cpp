/*
 * Turns signals and news from threads into bytes on one non-blocking pipe. A signal handler
 * receives no object, so the write end and the quit signal live in globals, which is why only one
 * SignalPipe may exist at a time. The constructor publishes the write end before installing the
 * handlers, and the destructor restores the old handlers before withdrawing it.
 */
#include "pick/signal_pipe.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace wendlow::pick {

namespace {

constexpr int HANDLED[] = {SIGWINCH, SIGTSTP, SIGCONT, SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int SIGNAL_COUNT = sizeof HANDLED / sizeof HANDLED[0];

std::atomic<int> g_write_fd{-1};
volatile std::sig_atomic_t g_quit_signal = 0;
// Entry i keeps the earlier action of HANDLED[i], so installing and restoring must use the same
// index.
struct sigaction g_previous[SIGNAL_COUNT];

void on_signal(int signal_number) {
    // The write may change errno, and the interrupted code may be just about to read its own.
    const int saved_errno = errno;
    char why = WAKE_QUIT;
    if (signal_number == SIGWINCH)
        why = WAKE_RESIZE;
    else if (signal_number == SIGTSTP)
        why = WAKE_STOP;
    else if (signal_number == SIGCONT)
        why = WAKE_CONTINUE;
    else
        g_quit_signal = signal_number;
    wake_picker(why);
    errno = saved_errno;
}

sigset_t picker_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : HANDLED) sigaddset(&set, s);
    return set;
}

}  // namespace

void wake_picker(char why) {
    const int fd = g_write_fd.load();
    if (fd < 0) return;
    // A full pipe already holds a wake-up; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(fd, &why, 1);
}

SignalPipe::SignalPipe() {
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error(std::string("cannot open a pipe: ") + std::strerror(errno));
    // Non-blocking reads let drain stop at an empty pipe, and non-blocking writes keep a handler
    // from hanging on a full one. FD_CLOEXEC keeps both ends out of programs started with exec.
    for (const int fd : fds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    read_fd_ = fds[0];
    g_write_fd = fds[1];
    // Cleared before the handlers go in, so that a signal arriving right after is not erased.
    g_quit_signal = 0;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < SIGNAL_COUNT; ++i) sigaction(HANDLED[i], &action, &g_previous[i]);
}

SignalPipe::~SignalPipe() {
    for (int i = 0; i < SIGNAL_COUNT; ++i) sigaction(HANDLED[i], &g_previous[i], nullptr);
    // From here on wake_picker finds -1 and returns.
    const int write_fd = g_write_fd.exchange(-1);
    ::close(write_fd);
    ::close(read_fd_);
}

int SignalPipe::read_fd() const { return read_fd_; }

std::string SignalPipe::drain() const {
    std::string bytes;
    char buffer[64];
    ssize_t got = 0;
    // An empty pipe makes read return -1, which ends the loop. A backlog of 70 bytes comes as 64
    // and then 6.
    while ((got = ::read(read_fd_, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(got));
    return bytes;
}

int SignalPipe::quit_signal() { return g_quit_signal; }

BlockedSignals::BlockedSignals() {
    const sigset_t set = picker_signals();
    pthread_sigmask(SIG_BLOCK, &set, &old_mask_);
}

BlockedSignals::~BlockedSignals() { pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr); }

void stop_process() {
    struct sigaction default_action {};
    struct sigaction ours {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    // With on_signal installed, SIGTSTP would only write a byte, so the default action is put in
    // for this one signal.
    sigaction(SIGTSTP, &default_action, &ours);
    ::kill(0, SIGTSTP);  // the whole job, as the terminal's own Ctrl-Z would
    // Runs after the process is continued; without it the next SIGTSTP would stop the process
    // before the loop could hear of it.
    sigaction(SIGTSTP, &ours, nullptr);
}

}  // namespace wendlow::pick
