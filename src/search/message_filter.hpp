#pragma once
// Which messages a search may find besides its working-directory filter: the
// agents (one, several, or all but some), the message's role and a window of
// time. A single source converts from its name, so that the search's older
// callers and their results stay exactly as they were.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wendlow::search {

struct MessageFilter {
    std::vector<std::string> sources;      // empty: every source
    std::vector<std::string> not_sources;  // left out
    std::string role;                      // "user", "assistant" or empty
    // Seconds since the epoch: the window's first second, and the first past it.
    std::optional<std::int64_t> since;
    std::optional<std::int64_t> until;

    MessageFilter() = default;
    MessageFilter(std::string_view source) {  // NOLINT: a source name is a filter
        if (!source.empty()) sources.emplace_back(source);
    }
    MessageFilter(const std::string& source) : MessageFilter(std::string_view(source)) {}  // NOLINT
    MessageFilter(const char* source) : MessageFilter(std::string_view(source)) {}         // NOLINT

    // No condition at all.
    bool empty() const { return sources.empty() && not_sources.empty() && !narrows_rows(); }
    // The one source named and nothing else but it: the older filter, which
    // the row groups and the source's own timestamp index answer.
    bool is_single_source() const { return sources.size() == 1 && not_sources.empty() && !narrows_rows(); }
    std::string_view single_source() const { return is_single_source() ? sources[0] : std::string_view(); }
    bool operator==(const MessageFilter&) const = default;

    // A condition that the term index's row groups cannot tell: role or time.
    bool narrows_rows() const { return !role.empty() || since || until; }
};

}  // namespace wendlow::search
