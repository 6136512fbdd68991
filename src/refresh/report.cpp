// The printed form of a refresh run and the stamp it leaves.

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "paths/locations.hpp"
#include "refresh/pipeline.hpp"

namespace wendlow::refresh {

// Error lines beyond MAX_REPORTED_ERRORS are summed up in one line, so that a
// store full of broken files cannot flood the terminal.
void print_refresh_report(const RefreshReport& report, const std::string& db_path, std::ostream& out,
                          std::ostream& err) {
    out << "Refreshed " << report.added << " message(s) into " << paths::normalize_user_path(db_path) << "\n";
    for (const auto& [source, count] : report.counts) out << "  " << source << ": " << count << "\n";
    // One line for every source together: a refresh with nothing to do reads
    // as such, not as a line per agent that happens to have files.
    if (!report.skipped.empty()) {
        std::int64_t total = 0;
        std::string per_source;
        for (const auto& [source, count] : report.skipped) {
            total += count;
            per_source += (per_source.empty() ? "" : ", ") + source + " " + std::to_string(count);
        }
        out << "  skipped unchanged files: " << total << " (" << per_source << ")\n";
    }
    for (const auto& [source, count] : report.errored) {
        out << "  " << source << " skipped errored files: " << count << "\n";
    }
    for (const auto& [source, count] : report.pruned) {
        out << "  " << source << " removed files that no longer exist: " << count << "\n";
    }
    if (report.marked_for_text_rules > 0) {
        out << "  text rules changed: " << report.marked_for_text_rules
            << " indexed file(s) marked to be read again\n";
    }
    if (report.unspaced_rows_filled >= 0) {
        out << "  substring index for scripts without spaces: " << report.unspaced_rows_filled
            << " message(s) added\n";
    }
    if (report.role_rows_filled >= 0) {
        out << "  role bits for the role filter: " << report.role_rows_filled << " message(s) added\n";
    }
    out.flush();
    for (std::size_t i = 0; i < report.errors.size() && i < MAX_REPORTED_ERRORS; ++i) {
        const auto& error = report.errors[i];
        err << "  error: " << error.source << " " << error.path << ": " << error.error << "\n";
    }
    if (report.errors.size() > MAX_REPORTED_ERRORS) {
        err << "  error: " << report.errors.size() - MAX_REPORTED_ERRORS
            << " additional refresh file error(s) omitted\n";
    }
    err.flush();
}

void print_refresh_report(const RefreshReport& report, const std::string& db_path) {
    print_refresh_report(report, db_path, std::cout, std::cerr);
}

// The current UTC time to the microsecond, with the fraction left out when it is zero. Stamps of
// both lengths still sort as text within a second, since '+' comes before '.' in ASCII.
std::string now_utc_iso() {
    using namespace std::chrono;
    const auto now = time_point_cast<microseconds>(system_clock::now());
    const auto seconds = time_point_cast<std::chrono::seconds>(now);
    auto micros = (now - seconds).count();
    if (micros < 0) micros += 1000000;  // clocks before the epoch
    const std::time_t t = system_clock::to_time_t(seconds);
    std::tm utc{};
#ifdef _WIN32
    // Windows takes the result first and the time second, the reverse of the POSIX call below.
    gmtime_s(&utc, &t);
#else
    gmtime_r(&t, &utc);
#endif
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::string stamp = text;
    if (micros != 0) {
        char fraction[24];
        // Padded to six digits because the places carry the value: 1500 microseconds must give
        // .001500, not .1500. The cast matches %lld whatever integer type the library counts in.
        std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(micros));
        stamp += fraction;
    }
    // The offset can be fixed text because the fields were broken down as UTC.
    return stamp + "+00:00";
}

}  // namespace wendlow::refresh
