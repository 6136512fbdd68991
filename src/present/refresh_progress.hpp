#pragma once
// The progress line of a long refresh on a terminal: one line on standard
// error, redrawn in place at most ten times a second and erased before
// anything else is printed. Nothing at all is written when standard error is
// not a terminal, so piped and captured output stays exactly as it was.
//
// The line names what the run is doing (reading, pruning, rebuilding,
// merging, committing, or resetting the index first) and keeps its clock
// moving through long steps: the run calls back for every record read and
// every few milliseconds of database work.
//
// "Files" counts the current source's files after the --limit-files and
// --days cuts: each source is listed only when its turn comes, so a total for
// the whole run is not known in advance; the line names the source's place
// among the run's sources instead.
//
// While the line is shown, Ctrl-C erases it and says what the index holds
// (interrupt_notice.hpp).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "present/interrupt_notice.hpp"
#include "refresh/pipeline.hpp"

namespace wendlow::present {

struct ProgressCounts {
    refresh::RefreshPhase phase = refresh::RefreshPhase::Reading;
    std::string source;
    std::size_t source_position = 0;  // from 1
    std::size_t source_total = 0;
    std::size_t files_done = 0;  // of the current source
    std::size_t files_total = 0;
    std::uint64_t bytes_read = 0;  // size of every file read so far in the run
    std::int64_t messages = 0;     // read so far in the run
    std::string current_path;      // the file examined last
};

// The line, without line break or escape codes, narrower than `columns` code
// points so that the terminal never wraps it:
// "reading [2/8] claude: 120/4031 files, 35.2 MB, 10412 messages, 0:07, name.jsonl",
// "rebuilding the index: 10412 messages, 0:21". When it does not fit, whole
// fields are left out, the least telling first (the file name, the size, the
// messages, the files, the source), never the start of a field cut; the
// phase and the clock go last, and a width too small for the phase alone
// gives an empty line.
std::string progress_line(const ProgressCounts& counts, std::chrono::steady_clock::duration elapsed,
                          std::size_t columns);

class TerminalProgress {
public:
    // Draws on standard error when it is a terminal that can redraw a line,
    // and then also catches Ctrl-C; otherwise stays silent.
    TerminalProgress();
    // Draws on `out` with the given width when `active` (for tests); never
    // touches signals.
    TerminalProgress(std::ostream& out, std::size_t columns, bool active);
    // Erases the line if it is still shown.
    ~TerminalProgress();
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    // The hooks to pass to refresh_store, or null when silent. Valid while
    // this object lives.
    const refresh::RefreshObserver* observer() const { return active_ ? &observer_ : nullptr; }

    // Removes the line (a carriage return and an erase-line code) if one is
    // shown; call it before printing anything else.
    void erase();

private:
    void enter(refresh::RefreshPhase phase);
    void draw_if_due();

    std::ostream& out_;
    std::size_t columns_;
    bool active_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point last_draw_;
    ProgressCounts counts_;
    std::int64_t file_records_ = 0;  // records of the file being read
    refresh::RefreshObserver observer_;
    std::optional<InterruptNotice> interrupts_;
};

}  // namespace wendlow::present
