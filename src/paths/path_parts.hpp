#pragma once
// Taking paths apart as text, for either platform's rules whatever the host:
// separators, components, the file stem and the last folder name. The style is
// an input so that the Windows rules can be exercised on any host.

#include <string>
#include <string_view>
#include <vector>

namespace wendlow::paths {

// How paths are read: POSIX separates with "/", Windows with "/" and "\" and
// knows drive letters and \\server\share roots.
enum class PathStyle { Posix, Windows };

// The style of the running platform.
inline PathStyle host_path_style() {
#ifdef _WIN32
    return PathStyle::Windows;
#else
    return PathStyle::Posix;
#endif
}

// The components of a path: the texts between separators, with an empty first
// component for an absolute path ("/s/a" -> "", "s", "a"). Repeated separators
// and "." components are dropped.
std::vector<std::string> path_components(std::string_view path, PathStyle style);

// True for "/", and for "\\" under the Windows rules.
bool is_separator(char c, PathStyle style);

// The file name without its last extension: "history" for history.jsonl; a
// name that starts with a dot and has no other dot is its own stem.
std::string file_stem(std::string_view path, PathStyle style = host_path_style());

// The last component of a working directory after dropping trailing
// separators; a root ("/", "C:\") has the empty name.
std::string cwd_folder_name(std::string_view cwd, PathStyle style = host_path_style());

}  // namespace wendlow::paths
