// The refresh progress line on a terminal.

#include "present/refresh_progress.hpp"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <vector>

#include "present/redaction.hpp"
#include "present/terminal.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::present {

using refresh::RefreshPhase;

namespace {

// Ten redraws a second are enough for the eye and cost nothing measurable
// next to reading the files.
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);

// Whole seconds, rounded down; hours appear only once there are any: 3599 s gives "59:59" and 3600
// s gives "1:00:00".
std::string elapsed_text(std::chrono::steady_clock::duration elapsed) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    }
    return text;
}

// Decimal megabytes, a million bytes each: 2340000 gives "2.3 MB".
std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

const char* phase_text(RefreshPhase phase) {
    switch (phase) {
        case RefreshPhase::Resetting:
            return "resetting the index";
        case RefreshPhase::Reading:
            return "reading";
        case RefreshPhase::Pruning:
            return "pruning files that no longer exist";
        case RefreshPhase::Rebuilding:
            return "rebuilding the index";
        case RefreshPhase::Merging:
            return "merging the index";
        // Done shares the text of Committing, though enter() returns before it would store Done in
        // the counts.
        case RefreshPhase::Committing:
        case RefreshPhase::Done:
            return "committing";
    }
    return "";
}

// One part of the line; the higher its rank, the sooner it is left out.
struct Field {
    std::string text;
    int drop_rank = 0;
    bool joins_head = false;  // follows the phase after a space
};

// "{phase} {source}: {field}, {field}, ..."
std::string joined(const std::vector<Field>& fields) {
    std::string line;
    bool in_head = true;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0 && fields[i].joins_head) {
            line += ' ';
        } else if (i > 0) {
            // Only the first field outside the head gets the colon. It need not follow the source:
            // with that field dropped the line still reads "reading: 12/40 files, 0:05".
            line += in_head ? ": " : ", ";
            in_head = false;
        }
        line += fields[i].text;
    }
    return line;
}

}  // namespace

// Builds every field that applies to the phase, then drops whole fields until the line fits, so no
// field is ever shown cut. While reading, they go in the order file name, megabytes, messages,
// files, source, elapsed time and last the phase. With one column or none there is no room and the
// result is empty.
std::string progress_line(const ProgressCounts& counts, std::chrono::steady_clock::duration elapsed,
                          std::size_t columns) {
    std::vector<Field> fields;
    const bool reading = counts.phase == RefreshPhase::Reading;
    fields.push_back({phase_text(counts.phase), 0});
    if (reading) {
        fields.push_back({"[" + std::to_string(counts.source_position) + "/" +
                              std::to_string(counts.source_total) + "] " + terminal_safe(counts.source),
                          5, true});
        fields.push_back(
            {std::to_string(counts.files_done) + "/" + std::to_string(counts.files_total) + " files", 6});
        fields.push_back({megabytes(counts.bytes_read), 8});
    }
    fields.push_back({std::to_string(counts.messages) + " messages", 7});
    fields.push_back({elapsed_text(elapsed), 1});
    // Only the last path component is shown. It passes through terminal_safe because a file name
    // can hold escape sequences or line breaks, which would break the redraw in place.
    if (reading && !counts.current_path.empty())
        fields.push_back({terminal_safe(std::filesystem::path(counts.current_path).filename().string()), 9});

    // The last column stays free: a line that fills the width makes some
    // terminals wrap, and the carriage return would then redraw only its end.
    const std::size_t room = columns > 1 ? columns - 1 : 0;
    std::string line = joined(fields);
    while (!fields.empty() && unicode::codepoint_length(line) > room) {
        auto dropped = fields.begin();
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            if (it->drop_rank > dropped->drop_rank) dropped = it;
        }
        fields.erase(dropped);
        line = joined(fields);
    }
    return line;
}

// Only this constructor, and only when active, takes over SIGINT; otherwise interrupts_ stays
// empty and enter() skips the interrupt handling.
TerminalProgress::TerminalProgress() : TerminalProgress(std::cerr, stderr_columns(), stderr_can_redraw()) {
    if (active_) interrupts_.emplace();
}

TerminalProgress::TerminalProgress(std::ostream& out, std::size_t columns, bool active)
    : out_(out), columns_(columns), active_(active), started_(std::chrono::steady_clock::now()) {
    // The callbacks capture this, so the object must stay alive and in place while they can be
    // called. A new source restarts the file counts, while messages and bytes run on over all
    // sources.
    observer_.source_started = [this](const std::string& source, std::size_t position, std::size_t sources,
                                      std::size_t files) {
        counts_.source = source;
        counts_.source_position = position;
        counts_.source_total = sources;
        counts_.files_done = 0;
        counts_.files_total = files;
        counts_.current_path.clear();
        draw_if_due();
    };
    observer_.file_done = [this](const std::string&, const std::string& path,
                                 const refresh::IndexFileResult& result) {
        ++counts_.files_done;
        counts_.current_path = path;
        // Records were counted one by one as they were read; the file's final result now replaces
        // that provisional share. With 100 messages before the file, 7 records read and a result
        // of 5, the count goes 107, 100, 105. A file that was not read falls back to 100.
        counts_.messages -= file_records_;
        file_records_ = 0;
        if (result.read) {
            counts_.messages += result.count;
            std::error_code error;
            // The error_code overload does not throw: a file that has vanished meanwhile just adds
            // no bytes.
            const auto size = std::filesystem::file_size(path, error);
            if (!error) counts_.bytes_read += size;
        }
        draw_if_due();
    };
    observer_.phase_started = [this](RefreshPhase phase) { enter(phase); };
    observer_.record_read = [this] {
        ++file_records_;
        ++counts_.messages;
        draw_if_due();
    };
    // Keeps the elapsed time moving while no record or file is reported.
    observer_.tick = [this] { draw_if_due(); };
}

TerminalProgress::~TerminalProgress() { erase(); }

void TerminalProgress::enter(RefreshPhase phase) {
    if (interrupts_) {
        // A reset belongs to the run's transaction: until the commit nothing
        // of it, the emptying included, is saved.
        if (phase == RefreshPhase::Committing) interrupts_->commit_started();
        if (phase == RefreshPhase::Done) {
            interrupts_->set_outcome(InterruptOutcome::Saved);
            interrupts_->commit_ended();
        }
    }
    if (phase == RefreshPhase::Done) return;
    counts_.phase = phase;
    // A new phase is shown at once, whatever the last draw; reading is shown
    // with its first source.
    if (shown_) last_draw_ = {};
    if (phase != RefreshPhase::Reading) draw_if_due();
}

// Clearing shown_ makes a second call harmless and lets the next draw_if_due() draw without
// waiting.
void TerminalProgress::erase() {
    if (!shown_) return;
    out_ << "\r\x1b[K" << std::flush;
    shown_ = false;
}

// Cheap enough to call for each record: within 100 ms of the last draw it returns before building
// the line. Skipped calls leave last_draw_ alone, so steady calls cannot postpone the next redraw.
void TerminalProgress::draw_if_due() {
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_draw_ < REDRAW_INTERVAL) return;
    last_draw_ = now;
    // One write per redraw: the erase-to-end code clears what a longer
    // earlier line left behind.
    out_ << ("\r" + progress_line(counts_, now - started_, columns_) + "\x1b[K") << std::flush;
    shown_ = true;
}

}  // namespace wendlow::present
