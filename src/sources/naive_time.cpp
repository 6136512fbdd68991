/*
 * Turns an agent's zoneless stamp into index time text. Local readings go through the civil
 * calendar and this machine's zone, with the fraction of a second carried separately; UTC
 * readings, and local ones with an unexpected tail, go to the instant parser. A stamp that cannot
 * be converted comes back unchanged.
 */
#include "sources/naive_time.hpp"

#include <chrono>
#include <optional>

#include "dates/calendar.hpp"
#include "dates/timestamp_text.hpp"

namespace wendlow::sources {

namespace {

// The fraction of a second after the first 19 characters (".653532"), or
// nullopt when anything but a fraction follows them.
std::optional<double> trailing_fraction(std::string_view stamp) {
    if (stamp.size() == 19) return 0.0;
    // Twenty characters would be a bare dot with no digit after it, so 21 is the least.
    if (stamp.size() < 21 || stamp[19] != '.') return std::nullopt;
    double fraction = 0.0;
    double scale = 0.1;
    for (const char c : stamp.substr(20)) {
        if (c < '0' || c > '9') return std::nullopt;
        // For ".65" this adds 6 * 0.1, then 5 * 0.01, giving 0.65.
        fraction += (c - '0') * scale;
        scale /= 10.0;
    }
    return fraction;
}

std::string instant_text(std::string_view stamp) {
    const std::optional<dates::Instant> instant = dates::parse_iso_instant(stamp);
    if (!instant) return std::string(stamp);
    const double seconds = static_cast<double>(instant->time_since_epoch().count()) / 1e6;
    return dates::timestamp_text_of_number(seconds, std::string(stamp));
}

}  // namespace

std::string local_wall_time_text(std::string_view stamp) {
    const std::optional<double> fraction = trailing_fraction(stamp);
    // A tail such as "Z" or "+02:00" lands here, so a named zone is never read as local time.
    if (!fraction) return instant_text(stamp);
    const std::optional<dates::CivilTime> civil = dates::parse_civil_time(stamp);
    const std::optional<double> epoch = civil ? dates::local_time_to_epoch(*civil) : std::nullopt;
    if (!epoch) return std::string(stamp);
    return dates::timestamp_text_of_number(*epoch + *fraction, std::string(stamp));
}

std::string utc_wall_time_text(std::string_view stamp) { return instant_text(stamp); }

}  // namespace wendlow::sources
