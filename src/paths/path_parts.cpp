#include "paths/path_parts.hpp"

#include <cctype>

namespace wendlow::paths {

bool is_separator(char c, PathStyle style) { return c == '/' || (style == PathStyle::Windows && c == '\\'); }

std::vector<std::string> path_components(std::string_view path, PathStyle style) {
    std::vector<std::string> parts;
    if (!path.empty() && is_separator(path.front(), style)) parts.emplace_back();
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !is_separator(path[end], style)) ++end;
        std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

namespace {

// Length of the part of a Windows path that is its anchor: "C:", "C:\",
// "\\server\share\" or a leading separator. Components start after it.
std::size_t windows_anchor_length(std::string_view path) {
    auto sep = [](char c) { return c == '/' || c == '\\'; };
    if (path.size() >= 2 && sep(path[0]) && sep(path[1])) {
        // \\server\share: the anchor runs to the end of the share name.
        std::size_t i = 2;
        for (int part = 0; part < 2; ++part) {
            while (i < path.size() && !sep(path[i])) ++i;
            if (part == 0 && i < path.size()) ++i;
        }
        return i;
    }
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) return 2;
    return 0;
}

// The last non-empty component that is not ".", or "" for a root.
std::string last_component(std::string_view path, PathStyle style) {
    if (style == PathStyle::Windows) path.remove_prefix(windows_anchor_length(path));
    for (;;) {
        while (!path.empty() && is_separator(path.back(), style)) path.remove_suffix(1);
        std::size_t start = path.size();
        while (start > 0 && !is_separator(path[start - 1], style)) --start;
        std::string_view name = path.substr(start);
        // "a/." names a: a "." component is no component of its own.
        if (name == "." && start > 0) {
            path = path.substr(0, start);
            continue;
        }
        if (name == ".") return "";
        return std::string(name);
    }
}

}  // namespace

std::string file_stem(std::string_view path, PathStyle style) {
    std::string name = last_component(path, style);
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

std::string cwd_folder_name(std::string_view cwd, PathStyle style) { return last_component(cwd, style); }

}  // namespace wendlow::paths
