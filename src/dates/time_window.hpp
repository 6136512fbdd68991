#pragma once
// The values of --since and --until: a calendar date, a date and time (with
// "Z" or an offset, or else in local time) or an age back from now ("90m",
// "36h", "7d", "2w", "3mo").

#include <cstdint>
#include <optional>
#include <string_view>

namespace wendlow::dates {

enum class WindowEdge { Since, Until };

// The edge of the window in seconds since the epoch: the first second inside
// it for Since, the first second past it for Until. A date alone stands for
// its whole day in local time ("--until 2024-03-01" keeps that day), a time
// for its whole second, an age for the moment that long before `now_epoch`
// (months are calendar months). nullopt for any other text.
std::optional<std::int64_t> parse_window_edge(std::string_view text, WindowEdge edge, std::int64_t now_epoch);

}  // namespace wendlow::dates
