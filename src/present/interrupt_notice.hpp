#pragma once
// What Ctrl-C leaves behind during a refresh at a terminal. The run writes in
// one transaction, so an interrupted run leaves the index as its last commit
// left it; the person at the terminal is told so, on a clean line, and the
// process then ends as SIGINT ends it. The commit itself is never split: an
// interrupt that comes while it is being written waits for it.

#include <signal.h>

namespace wendlow::present {

// What the index holds if the process ends now.
enum class InterruptOutcome {
    NothingSaved,  // the index is as it was before the command (a --reset's emptying included)
    Saved,         // the run was committed
};

class InterruptNotice {
public:
    // Catches SIGINT until destroyed, starting with NothingSaved.
    InterruptNotice();
    // Restores the earlier handling of SIGINT (an interrupt held back during
    // a commit is taken first).
    ~InterruptNotice();
    InterruptNotice(const InterruptNotice&) = delete;
    InterruptNotice& operator=(const InterruptNotice&) = delete;

    void set_outcome(InterruptOutcome outcome);
    // Holds SIGINT back until commit_ended: for the span of a commit.
    void commit_started();
    void commit_ended();

private:
    struct sigaction previous_ {};
    bool installed_ = false;
    bool holding_ = false;
};

// The line printed for an outcome (with its line break).
const char* interrupt_message(InterruptOutcome outcome);

}  // namespace wendlow::present
