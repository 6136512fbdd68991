/*
 * Resolves a leading tilde by splitting the path at its first separator, looking up the home for
 * the part before it, and gluing home and rest together as plain text.
 */
#include "paths/home_tilde.hpp"

#ifndef _WIN32
#include <pwd.h>
#endif

#include "paths/locations.hpp"
#include "paths/path_parts.hpp"

namespace wendlow::paths {

std::string expand_user(const std::string& path, TildeUser users) {
    if (path.empty() || path[0] != '~') return path;
    const std::size_t slash = path.find_first_of(host_path_style() == PathStyle::Windows ? "/\\" : "/");
    // In "~bob/x" the slash is at 4, giving "bob" and "/x"; "~/x" gives an empty name.
    const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash);
    std::string home;
    if (user.empty()) {
        home = user_home_dir();
    } else {
        if (users == TildeUser::Keep) return path;
#ifdef _WIN32
        return path;
#else
        const passwd* entry = ::getpwnam(user.c_str());
        if (entry == nullptr || entry->pw_dir == nullptr) return path;
        home = entry->pw_dir;
#endif
    }
    // A home of "/" with "~/x" must give "/x", not "//x".
    if (!home.empty() && home.back() == '/' && !rest.empty()) home.pop_back();
    return home + rest;
}

}  // namespace wendlow::paths
