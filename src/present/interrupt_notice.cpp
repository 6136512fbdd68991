// The SIGINT handler of a refresh at a terminal. It runs at any point of the
// program, so it uses only what is safe in a signal handler: write(2), the
// outcome in a sig_atomic_t, and re-raising the signal with its default
// action, so that the shell sees the usual status of an interrupted command.

#include "present/interrupt_notice.hpp"

#include <unistd.h>

#include <cstring>

namespace wendlow::present {

namespace {

volatile sig_atomic_t current_outcome = static_cast<sig_atomic_t>(InterruptOutcome::NothingSaved);

void write_all(const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, left);
        if (written <= 0) return;
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

extern "C" void on_interrupt(int signal_number) {
    // The progress line is erased first: the notice takes its place.
    write_all("\r\x1b[K");
    write_all(interrupt_message(static_cast<InterruptOutcome>(current_outcome)));
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void set_blocked(bool blocked) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigprocmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

const char* interrupt_message(InterruptOutcome outcome) {
    switch (outcome) {
        case InterruptOutcome::Saved:
            return "Interrupted after the refresh was saved to the index.\n";
        case InterruptOutcome::NothingSaved:
        default:
            return "Interrupted: nothing of this refresh was saved; the index is as it was.\n";
    }
}

InterruptNotice::InterruptNotice() {
    current_outcome = static_cast<sig_atomic_t>(InterruptOutcome::NothingSaved);
    sigaction(SIGINT, nullptr, &previous_);
    // A process started with SIGINT ignored (in the background of a
    // non-interactive shell) stays deaf to it.
    if (previous_.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    installed_ = true;
}

InterruptNotice::~InterruptNotice() {
    commit_ended();
    if (installed_) sigaction(SIGINT, &previous_, nullptr);
}

void InterruptNotice::set_outcome(InterruptOutcome outcome) {
    current_outcome = static_cast<sig_atomic_t>(outcome);
}

void InterruptNotice::commit_started() {
    if (holding_) return;
    set_blocked(true);
    holding_ = true;
}

void InterruptNotice::commit_ended() {
    if (!holding_) return;
    holding_ = false;
    set_blocked(false);
}

}  // namespace wendlow::present
