// The normalized text of a path the user typed: what the program prints back
// (the index path in reports) and stores. It is lexical only: no link is
// resolved, no "~" expanded, and ".." components stay, since they may cross a
// symbolic link.

#include <string>
#include <string_view>
#include <vector>

#include "paths/locations.hpp"
#include "paths/path_join.hpp"
#include "paths/path_parts.hpp"

namespace wendlow::paths {

namespace {

// The components after an anchor already taken off, joined after it; a path
// with neither is the current directory.
std::string join_after_prefix(const std::string& prefix, std::string_view rest, PathStyle style,
                              char separator) {
    std::vector<std::string> parts = path_components(rest, style);
    if (!parts.empty() && parts.front().empty()) parts.erase(parts.begin());
    const std::string result = prefix + join_components(parts, separator);
    return result.empty() ? "." : result;
}

std::string normalize_posix(const std::string& path) {
    const bool absolute = !path.empty() && path.front() == '/';
    return join_after_prefix(absolute ? "/" : "", path, PathStyle::Posix, '/');
}

std::string normalize_windows(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    std::string prefix;
    std::size_t start = 0;
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        // A UNC name keeps its two leading separators.
        prefix = "\\\\";
        start = 2;
    } else if (path.size() >= 2 && path[1] == ':' &&
               ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        prefix = path.substr(0, 2);
        start = 2;
        if (path.size() > 2 && path[2] == '\\') prefix.push_back('\\');
    } else if (!path.empty() && path[0] == '\\') {
        prefix = "\\";
    }
    return join_after_prefix(prefix, std::string_view(path).substr(start), PathStyle::Windows, '\\');
}

}  // namespace

std::string normalize_user_path(const std::string& path, const std::string& platform) {
    return platform.rfind("win", 0) == 0 ? normalize_windows(path) : normalize_posix(path);
}

std::string normalize_user_path(const std::string& path) {
    return normalize_user_path(path, current_platform());
}

}  // namespace wendlow::paths
