/*
 * Turns the home directory and the environment into base folders, then derives candidate paths
 * from them. resolve_roots runs first and fills the Roots that data_dirs and env_or read;
 * one_file_per_dir then narrows a folder list to the files that exist. Nothing is cached, so a
 * changed environment needs a new Roots.
 */
#include "sources/catalogue_roots.hpp"

#include "paths/file_listing.hpp"
#include "paths/path_join.hpp"

namespace wendlow::sources {

Roots resolve_roots(const std::string& home, const paths::Environment& env, paths::PathStyle style) {
    Roots roots;
    roots.home = home;
    roots.env = env;
    // value_or folds an unset variable into the empty string, so unset and empty both take the
    // default: home /home/a gives /home/a/.config.
    std::string config = paths::xdg_env_value(env, "XDG_CONFIG_HOME").value_or("");
    roots.xdg_config = config.empty() ? paths::join_path(roots.home, {".config"}) : config;
    std::string data = paths::xdg_env_value(env, "XDG_DATA_HOME").value_or("");
    roots.xdg_data = data.empty() ? paths::join_path(roots.home, {".local", "share"}) : data;
    std::string appdata = paths::env_value(env, "APPDATA").value_or("");
    std::string local = paths::env_value(env, "LOCALAPPDATA").value_or("");
    // The home-based folders are added even when the variables are set, so stores in either place
    // are found. Where both name the same folder, the duplicate removal below leaves one.
    if (!appdata.empty()) roots.appdata.push_back(appdata);
    roots.appdata.push_back(paths::join_path(roots.home, {"AppData", "Roaming"}));
    if (!local.empty()) roots.appdata.push_back(local);
    roots.appdata.push_back(paths::join_path(roots.home, {"AppData", "Local"}));
    paths::remove_duplicate_paths(roots.appdata, style);
    return roots;
}

std::vector<std::string> data_dirs(const Roots& roots, const char* app, paths::PathStyle style) {
    std::vector<std::string> dirs{paths::join_path(roots.xdg_data, {app}),
                                  paths::join_path(roots.home, {".local", "share", app})};
    for (const auto& root : roots.appdata) dirs.push_back(paths::join_path(root, {app}));
    paths::remove_duplicate_paths(dirs, style);
    return dirs;
}

std::vector<std::string> one_file_per_dir(const std::vector<std::string>& dirs, const char* file_name,
                                          bool (*keep)(const std::string&), paths::PathStyle style) {
    std::vector<std::string> files;
    for (const auto& dir : dirs) {
        std::string file = paths::join_path(dir, {file_name});
        // keep runs only after the existence test passes, so it may open the file.
        if (paths::path_exists(file) && (keep == nullptr || keep(file))) files.push_back(file);
    }
    paths::remove_duplicate_paths(files, style);
    return files;
}

std::string env_or(const Roots& roots, const char* variable, const std::string& fallback) {
    return paths::env_value(roots.env, variable).value_or(fallback);
}

}  // namespace wendlow::sources
