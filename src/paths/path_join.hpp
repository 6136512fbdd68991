#pragma once
// Putting paths together as text, beside path_parts which takes them apart:
// components joined with one separator, and names added to a folder either in
// the folder's normal form or exactly as the folder was written.

#include <initializer_list>
#include <string>
#include <vector>

namespace wendlow::paths {

// The components joined with `separator`, the inverse of path_components: an
// empty first component makes the path absolute ("", "a" -> "/a"), a lone
// empty component is the root itself, and no components give "".
std::string join_components(const std::vector<std::string>& parts, char separator);

// Joins a path and one more component with the host's separator; `dir` is
// first put in its lexical normal form ("a//b/" / "c" -> "a/b/c"); an empty
// `dir` gives `name` alone.
std::string join_path(const std::string& dir, const std::string& name);

// join_path applied once per name, in order.
std::string join_path(const std::string& dir, std::initializer_list<const char*> names);

// `name` added to `base` as written, the way std::filesystem::path's "/="
// adds it: a separator between them unless `base` is empty or already ends in
// one ("a" + "b" -> "a/b", "./a//" + "b" -> "./a//b", "" + "b" -> "b").
std::string append_path(const std::string& base, const std::string& name);

// append_path applied once per name, in order.
std::string append_path(const std::string& base, std::initializer_list<const char*> names);

}  // namespace wendlow::paths
