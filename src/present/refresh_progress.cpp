// The refresh progress line on a terminal.

#include "present/refresh_progress.hpp"

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "present/redaction.hpp"
#include "present/terminal.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::present {

namespace {

// Ten redraws a second are enough for the eye and cost nothing measurable
// next to reading the files.
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);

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

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

}  // namespace

std::string progress_line(const ProgressCounts& counts, std::chrono::steady_clock::duration elapsed,
                          std::size_t columns) {
    std::string line = "[" + std::to_string(counts.source_position) + "/" +
                       std::to_string(counts.source_total) + "] " + terminal_safe(counts.source) + ": " +
                       std::to_string(counts.files_done) + "/" + std::to_string(counts.files_total) +
                       " files, " + megabytes(counts.bytes_read) + ", " + std::to_string(counts.messages) +
                       " messages, " + elapsed_text(elapsed);
    if (!counts.current_path.empty())
        line += ", " + terminal_safe(std::filesystem::path(counts.current_path).filename().string());
    // The last column stays free: a line that fills the width makes some
    // terminals wrap, and the carriage return would then redraw only its end.
    const std::size_t room = columns > 1 ? columns - 1 : 1;
    if (unicode::codepoint_length(line) > room) line = std::string(unicode::codepoint_prefix(line, room));
    return line;
}

TerminalProgress::TerminalProgress() : TerminalProgress(std::cerr, stderr_columns(), stderr_can_redraw()) {}

TerminalProgress::TerminalProgress(std::ostream& out, std::size_t columns, bool active)
    : out_(out), columns_(columns), active_(active), started_(std::chrono::steady_clock::now()) {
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
        if (result.read) {
            counts_.messages += result.count;
            std::error_code error;
            const auto size = std::filesystem::file_size(path, error);
            if (!error) counts_.bytes_read += size;
        }
        draw_if_due();
    };
}

TerminalProgress::~TerminalProgress() { erase(); }

void TerminalProgress::erase() {
    if (!shown_) return;
    out_ << "\r\x1b[K" << std::flush;
    shown_ = false;
}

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
