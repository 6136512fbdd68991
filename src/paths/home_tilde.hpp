#pragma once
// A leading "~" in a path the user gave, replaced by a home directory the way
// a shell does.

#include <string>

namespace wendlow::paths {

// Whether "~name" stands for that account's home too, or only "~" alone does.
enum class TildeUser { Expand, Keep };

// `path` with a leading "~" (alone, or before a separator) replaced by the
// user's home directory; with TildeUser::Expand also a leading "~name" by that
// account's home from the user database. A name that cannot be found, any
// "~name" under TildeUser::Keep, and a path not starting with "~" come back as
// given. A separator ending the home is dropped when text follows it.
std::string expand_user(const std::string& path, TildeUser users = TildeUser::Expand);

}  // namespace wendlow::paths
