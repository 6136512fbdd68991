// What the program asks of the running system about its user: the platform
// identifier, the home directory and the environment.

#include <cstdlib>
#include <string>

#include "paths/locations.hpp"

#ifdef _WIN32
#include <stdlib.h>
#else
#include <pwd.h>
#include <unistd.h>
extern char** environ;
#endif

namespace wendlow::paths {

std::string current_platform() {
#if defined(_WIN32)
    return "win32";
#elif defined(__APPLE__)
    return "darwin";
#elif defined(__linux__)
    return "linux";
#elif defined(__FreeBSD__)
    return "freebsd";
#elif defined(__CYGWIN__)
    return "cygwin";
#else
    return "posix";
#endif
}

std::string user_home_dir() {
#ifdef _WIN32
    if (const char* profile = std::getenv("USERPROFILE"); profile != nullptr && *profile != '\0')
        return profile;
    const char* drive = std::getenv("HOMEDRIVE");
    const char* path = std::getenv("HOMEPATH");
    if (drive != nullptr && path != nullptr) return std::string(drive) + path;
    return ".";
#else
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    // No account entry either (a stripped container): the root keeps paths absolute.
    return "/";
#endif
}

Environment process_environment() {
    Environment result;
#ifdef _WIN32
    char** entries = _environ;
#else
    char** entries = environ;
#endif
    for (char** entry = entries; entry != nullptr && *entry != nullptr; ++entry) {
        std::string item(*entry);
        const auto equals = item.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        result.emplace(item.substr(0, equals), item.substr(equals + 1));
    }
    return result;
}

}  // namespace wendlow::paths
