#pragma once
// Times that agents write without a zone ("2026-04-11T11:00:15.653532"), as
// the index keeps times: ISO 8601 UTC ending in "Z". Some agents mean their
// machine's wall clock (Python's datetime.now()), others UTC (utcnow()).

#include <string>
#include <string_view>

namespace wendlow::sources {

// A wall-clock reading of this machine's zone, to the microsecond. A stamp
// that names its zone ("Z", "+02:00") is read as the instant it names;
// anything else that is no time is kept as given.
std::string local_wall_time_text(std::string_view stamp);

// The same for a reading in UTC.
std::string utc_wall_time_text(std::string_view stamp);

}  // namespace wendlow::sources
