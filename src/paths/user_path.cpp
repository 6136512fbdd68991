// The normalized text of a path the user typed: what the program prints back
// (the index path in reports) and stores. It is lexical only: no link is
// resolved, no "~" expanded, and ".." components stay, since they may cross a
// symbolic link.

#include <string>
#include <vector>

#include "paths/locations.hpp"

namespace wendlow::paths {

namespace {

std::string join_parts(const std::string& prefix, const std::vector<std::string>& parts, char separator) {
    std::string result = prefix;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) result.push_back(separator);
        result.append(parts[i]);
    }
    return result.empty() ? "." : result;
}

std::vector<std::string> components(const std::string& text, std::size_t start, char separator) {
    std::vector<std::string> parts;
    std::size_t begin = start;
    while (begin <= text.size()) {
        std::size_t end = text.find(separator, begin);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(begin, end - begin);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        begin = end + 1;
    }
    return parts;
}

std::string normalize_posix(const std::string& path) {
    const bool absolute = !path.empty() && path.front() == '/';
    return join_parts(absolute ? "/" : "", components(path, 0, '/'), '/');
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
    return join_parts(prefix, components(path, start, '\\'), '\\');
}

}  // namespace

std::string normalize_user_path(const std::string& path, const std::string& platform) {
    return platform.rfind("win", 0) == 0 ? normalize_windows(path) : normalize_posix(path);
}

std::string normalize_user_path(const std::string& path) {
    return normalize_user_path(path, current_platform());
}

}  // namespace wendlow::paths
