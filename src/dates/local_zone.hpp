#pragma once
// Wall-clock readings in the machine's time zone turned into seconds since
// the epoch without `mktime`'s look at the zone file on every call: the zone
// is loaded once (`load_local_zone`), and each reading is then answered from
// `localtime_r`, which uses the loaded rules. A reading near a change of the
// zone's offset, or one the rules give no single answer for, is handed to
// `local_time_to_epoch` itself, so the answers are always `mktime`'s.

#include <optional>

#include "dates/calendar.hpp"

namespace wendlow::dates {

// Reads the time zone now (TZ or the system's default), as `mktime` would:
// the rules `local_time_to_epoch_loaded` uses until the next call.
void load_local_zone();

// What `local_time_to_epoch` answers for `time`, under the zone of the last
// `load_local_zone`.
std::optional<double> local_time_to_epoch_loaded(const CivilTime& time);

}  // namespace wendlow::dates
