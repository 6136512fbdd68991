#pragma once
// What a built-in source's lister finds for a home and an environment, as
// paths below a folder of the test, so that a test reads as the tree it made.

#include <filesystem>
#include <string>
#include <vector>

#include "paths/locations.hpp"
#include "sources/builtin_source.hpp"
#include "sources/catalogue_roots.hpp"

namespace wendlow::testing {

// The files `list` finds with `home` as the home folder and `env` as the
// environment (POSIX paths), each as its path below `below`, in listed order.
inline std::vector<std::string> listed_below(sources::ListFiles& list, const std::string& home,
                                             const paths::Environment& env, const std::string& below) {
    std::vector<std::string> out;
    for (const std::string& file :
         list(sources::resolve_roots(home, env, paths::PathStyle::Posix), paths::PathStyle::Posix))
        out.push_back(std::filesystem::path(file).lexically_relative(below).string());
    return out;
}

}  // namespace wendlow::testing
