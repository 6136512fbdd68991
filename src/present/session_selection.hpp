#pragma once
// Which messages of a session `show` prints: all, the first or last N, or N
// either side of each hit. Messages are counted 0.. over those that are
// shown at all (tool traffic left out with --no-tools).

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace wendlow::present {

struct SelectionRequest {
    std::optional<std::int64_t> head;
    std::optional<std::int64_t> tail;
    std::optional<std::int64_t> around;  // with hits only
};

// Half-open ranges [begin, end) of message indexes, sorted, neither
// overlapping nor touching. `hits` are the indexes of the messages that
// hold a match, sorted. With `around`, the ranges are each hit's N
// neighbours either side (none without hits); with `head` or `tail` the
// first or last N; else all `count`. Counts below zero count as zero.
std::vector<std::pair<std::int64_t, std::int64_t>> selected_ranges(std::int64_t count,
                                                                   const std::vector<std::int64_t>& hits,
                                                                   const SelectionRequest& request);

}  // namespace wendlow::present
