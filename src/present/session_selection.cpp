/*
 * Turns the show options into sorted half-open index ranges, letting `around` win over `head` and
 * `head` over `tail` when several are set.
 */
#include "present/session_selection.hpp"

#include <algorithm>

namespace wendlow::present {

std::vector<std::pair<std::int64_t, std::int64_t>> selected_ranges(std::int64_t count,
                                                                   const std::vector<std::int64_t>& hits,
                                                                   const SelectionRequest& request) {
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    count = std::max<std::int64_t>(count, 0);
    if (count == 0) return ranges;
    // With `around` set but no usable hit the result is empty; it does not fall back to the whole
    // session.
    if (request.around) {
        const std::int64_t n = std::max<std::int64_t>(*request.around, 0);
        for (const std::int64_t hit : hits) {
            if (hit < 0 || hit >= count) continue;
            const std::int64_t begin = hit > n ? hit - n : 0;
            const std::int64_t end = std::min(count, hit + n + 1);
            // Looking only at the last range suffices because `hits` is sorted. Using <= also
            // joins ranges that merely touch: with n = 1, hits 2 and 5 give [1, 4) and [4, 7),
            // which become [1, 7).
            if (!ranges.empty() && begin <= ranges.back().second) {
                ranges.back().second = std::max(ranges.back().second, end);
            } else {
                ranges.emplace_back(begin, end);
            }
        }
        return ranges;
    }
    if (request.head) {
        const std::int64_t n = std::clamp<std::int64_t>(*request.head, 0, count);
        if (n > 0) ranges.emplace_back(0, n);
        return ranges;
    }
    if (request.tail) {
        const std::int64_t n = std::clamp<std::int64_t>(*request.tail, 0, count);
        if (n > 0) ranges.emplace_back(count - n, count);
        return ranges;
    }
    ranges.emplace_back(0, count);
    return ranges;
}

}  // namespace wendlow::present
