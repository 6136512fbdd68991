#pragma once
// File-name patterns for custom profiles: "*", "?" and "[...]" within one
// path component, and "**" for any number of directory levels.

#include <string>
#include <string_view>
#include <vector>

namespace wendlow::sources {

// Whether a file-name pattern component matches a name: "*" any run, "?" one
// character, "[...]" one character of a set ("!" negates, "a-z" ranges, a "["
// without its "]" is literal). Characters are code points; case matters.
bool wildcard_match(std::string_view pattern, std::string_view name);

bool has_wildcard(std::string_view text);

// The existing files (symbolic links followed) that a pattern stands for, in
// no particular order. "*", "?" and sets match within one component; a "**"
// component matches any number of directory levels, zero included. Names
// beginning with "." match only a pattern component beginning with ".", and
// "**" enters neither such directories nor symbolic links to directories.
std::vector<std::string> glob_files(const std::string& pattern);

}  // namespace wendlow::sources
