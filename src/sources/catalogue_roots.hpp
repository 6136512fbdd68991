#pragma once
// The folders every catalogue location is built from: the home directory,
// the XDG roots, the Windows AppData roots and the environment (for the
// agents' own location overrides). Used only inside the catalogue.

#include <string>
#include <vector>

#include "paths/locations.hpp"
#include "paths/path_order.hpp"

namespace wendlow::sources {

struct Roots {
    std::string home;
    std::string xdg_config;
    std::string xdg_data;
    std::vector<std::string> appdata;  // APPDATA, ~/AppData/Roaming, LOCALAPPDATA, ~/AppData/Local
    paths::Environment env;
    // Folders beyond the agents' own lists where a project may keep its own
    // store (Crush's .crush, Aider's chat history): the working directories
    // of the sessions already indexed.
    std::vector<std::string> project_dirs;
};

Roots resolve_roots(const std::string& home, const paths::Environment& env, paths::PathStyle style);

// The per-application data folders: the XDG data root, the Linux default,
// then every AppData root, each with `app` appended, repeats removed.
std::vector<std::string> data_dirs(const Roots& roots, const char* app, paths::PathStyle style);

// `file_name` in each folder where it exists and `keep` (when given) agrees.
std::vector<std::string> one_file_per_dir(const std::vector<std::string>& dirs, const char* file_name,
                                          bool (*keep)(const std::string&), paths::PathStyle style);

// An agent's own folder: the environment variable `variable` when set,
// else `fallback`.
std::string env_or(const Roots& roots, const char* variable, const std::string& fallback);

}  // namespace wendlow::sources
