#include "paths/path_order.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "paths/path_join.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::paths {

namespace {

// Compares two component lists as the sort requires; components are compared
// as UTF-8 bytes, whose order is code point order.
bool components_less(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

std::vector<std::string> sort_key(std::string_view path, PathStyle style) {
    auto parts = path_components(path, style);
    if (style == PathStyle::Windows) {
        for (auto& part : parts) part = unicode::unicode_lower(part);
    }
    return parts;
}

// A POSIX path whose components are exactly the texts between its
// separators: no empty one (no doubled or trailing separator), no ".", no NUL
// byte. Its key text is then a NUL byte followed by the path with every "/"
// read as a NUL byte, so two such paths compare as their bytes do with "/"
// below every other byte, and no key need be made.
bool plain_posix_path(std::string_view path) {
    std::size_t start = !path.empty() && path.front() == '/' ? 1 : 0;
    if (start == path.size()) return false;
    while (true) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part.find('\0') != std::string_view::npos) return false;
        if (end == path.size()) return true;
        start = end + 1;
    }
}

unsigned rank_in_path(char c) { return c == '/' ? 0U : static_cast<unsigned char>(c); }

bool plain_posix_less(const std::string& a, const std::string& b) {
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t i = 0;
    // Paths below one folder share long beginnings: they are passed over a
    // word at a time.
    for (; i + sizeof(std::uint64_t) <= common; i += sizeof(std::uint64_t)) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a.data() + i, sizeof x);
        std::memcpy(&y, b.data() + i, sizeof y);
        if (x != y) break;
    }
    while (i < common && a[i] == b[i]) ++i;
    if (i == common) return a.size() < b.size();
    return rank_in_path(a[i]) < rank_in_path(b[i]);
}

}  // namespace

void sort_paths_by_component_lists(std::vector<std::string>& paths, PathStyle style) {
    std::vector<std::pair<std::vector<std::string>, std::string>> keyed;
    keyed.reserve(paths.size());
    for (auto& path : paths) keyed.emplace_back(sort_key(path, style), std::move(path));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& x, const auto& y) { return components_less(x.first, y.first); });
    for (std::size_t i = 0; i < paths.size(); ++i) paths[i] = std::move(keyed[i].second);
}

// Comparing components puts "a/b" before "a-b", since "a" is a prefix of "a-b"; plain text order
// would reverse them because "-" sorts below "/".
bool path_less(std::string_view a, std::string_view b, PathStyle style) {
    return components_less(sort_key(a, style), sort_key(b, style));
}

void sort_paths(std::vector<std::string>& paths, PathStyle style) {
    // Keys are computed once per path rather than once per comparison, each
    // one text: every component after a NUL byte, which no component holds
    // and which sorts before every byte that does, so comparing two keys as
    // bytes orders them as comparing their component lists would.
    const bool any_nul = std::any_of(paths.begin(), paths.end(), [](const std::string& path) {
        return path.find('\0') != std::string::npos;
    });
    if (any_nul) {
        sort_paths_by_component_lists(paths, style);
        return;
    }
    // A listing comes already in this order: checking it costs one
    // comparison per path.
    if (style == PathStyle::Posix && std::all_of(paths.begin(), paths.end(), [](const std::string& path) {
            return plain_posix_path(path);
        })) {
        if (!std::is_sorted(paths.begin(), paths.end(), plain_posix_less))
            std::stable_sort(paths.begin(), paths.end(), plain_posix_less);
        return;
    }
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(paths.size());
    for (auto& path : paths) {
        std::string key;
        key.reserve(path.size());
        for (const std::string& part : sort_key(path, style)) key.append(1, '\0').append(part);
        keyed.emplace_back(std::move(key), std::move(path));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (std::size_t i = 0; i < paths.size(); ++i) paths[i] = std::move(keyed[i].second);
}

std::string path_identity(std::string_view path, PathStyle style) {
    std::string out = join_components(path_components(path, style), style == PathStyle::Windows ? '\\' : '/');
    if (style == PathStyle::Windows) out = unicode::unicode_lower(out);
    return out;
}

void remove_duplicate_paths(std::vector<std::string>& paths, PathStyle style) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> kept;
    kept.reserve(paths.size());
    for (auto& path : paths) {
        // The set holds separate identity strings, so moving the path out afterwards leaves it
        // intact; the first spelling given is the one kept.
        if (seen.insert(path_identity(path, style)).second) kept.push_back(std::move(path));
    }
    paths = std::move(kept);
}

std::string normalize_path_text(std::string_view path) {
    const PathStyle style = host_path_style();
    auto parts = path_components(path, style);
    // A non-empty path with no components left, such as "./", means the current folder and must
    // not become empty.
    if (parts.empty()) return path.empty() ? std::string() : std::string(".");
    return join_components(parts, style == PathStyle::Windows ? '\\' : '/');
}

}  // namespace wendlow::paths
