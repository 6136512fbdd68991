#pragma once
// How discovered transcript paths are ordered and told apart: component by
// component in code point order, and lexically normalized for equality. On
// Windows both rules ignore case and treat "/" and "\" alike. The style is an
// input so that the Windows rules can be exercised on any host.

#include <string>
#include <string_view>
#include <vector>

#include "paths/path_parts.hpp"

namespace wendlow::paths {

// True when `a` sorts before `b`: component by component by code point (after
// lower-casing on Windows); a path that is a prefix of another comes first.
bool path_less(std::string_view a, std::string_view b, PathStyle style = host_path_style());

// Sorts in place with path_less (stable).
void sort_paths(std::vector<std::string>& paths, PathStyle style = host_path_style());

// The same sort keyed by each path's list of components: the plain way, which
// `sort_paths` takes for a path holding a NUL byte.
void sort_paths_by_component_lists(std::vector<std::string>& paths, PathStyle style = host_path_style());

// The text two paths are compared by for equality: repeated separators
// collapsed, "." components and a trailing separator dropped, and on Windows
// lower-cased with "\" for "/".
std::string path_identity(std::string_view path, PathStyle style = host_path_style());

// Keeps the first occurrence of every path identity, in place, order kept.
void remove_duplicate_paths(std::vector<std::string>& paths, PathStyle style = host_path_style());

// The lexical normal form of a path in the host's style: repeated separators
// collapsed, "." components and a trailing separator dropped ("a//./b/" ->
// "a/b"); "/" stays "/" and an empty path stays empty. Case is kept.
std::string normalize_path_text(std::string_view path);

}  // namespace wendlow::paths
