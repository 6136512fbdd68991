// The per-platform rules for the program's data and configuration folders.
// The platform and the environment are inputs, so every platform's rule runs
// (and is tested) anywhere; paths are joined the running system's way,
// the base kept as given.

#include "paths/locations.hpp"

#include "paths/path_join.hpp"

namespace wendlow::paths {

namespace {

bool is_windows(const std::string& platform) { return platform.rfind("win", 0) == 0; }

struct Inputs {
    std::string home;
    Environment env;
    std::string platform;
};

Inputs resolve(std::optional<std::string> home, std::optional<Environment> environ,
               std::optional<std::string> platform) {
    return {home ? *home : user_home_dir(), environ ? *environ : process_environment(),
            platform ? *platform : current_platform()};
}

}  // namespace

std::optional<std::string> env_value(const Environment& env, const char* name) {
    const auto it = env.find(name);
    if (it == env.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

std::optional<std::string> xdg_env_value(const Environment& env, const char* name) {
    std::optional<std::string> value = env_value(env, name);
    // The XDG base directory rules: a relative path is invalid and ignored,
    // rather than read against whatever folder the command runs in.
    if (value && value->front() != '/') return std::nullopt;
    return value;
}

std::string default_data_dir(std::optional<std::string> home, std::optional<Environment> environ,
                             std::optional<std::string> platform) {
    const Inputs in = resolve(std::move(home), std::move(environ), std::move(platform));
    if (in.platform == "darwin") return append_path(in.home, {"Library", "Application Support", APP_NAME});
    if (is_windows(in.platform)) {
        // Data prefers the machine-bound folder: an index is cheap to rebuild
        // and should not roam with the profile.
        if (auto local = env_value(in.env, "LOCALAPPDATA")) return append_path(*local, {APP_NAME});
        if (auto roaming = env_value(in.env, "APPDATA")) return append_path(*roaming, {APP_NAME});
        return append_path(in.home, {"AppData", "Local", APP_NAME});
    }
    if (auto xdg = xdg_env_value(in.env, "XDG_DATA_HOME")) return append_path(*xdg, {APP_NAME});
    return append_path(in.home, {".local", "share", APP_NAME});
}

std::string default_config_dir(std::optional<std::string> home, std::optional<Environment> environ,
                               std::optional<std::string> platform) {
    const Inputs in = resolve(std::move(home), std::move(environ), std::move(platform));
    if (in.platform == "darwin") return append_path(in.home, {"Library", "Application Support", APP_NAME});
    if (is_windows(in.platform)) {
        // Configuration prefers the roaming folder so it follows the user.
        if (auto roaming = env_value(in.env, "APPDATA")) return append_path(*roaming, {APP_NAME});
        if (auto local = env_value(in.env, "LOCALAPPDATA")) return append_path(*local, {APP_NAME});
        return append_path(in.home, {"AppData", "Roaming", APP_NAME});
    }
    if (auto xdg = xdg_env_value(in.env, "XDG_CONFIG_HOME")) return append_path(*xdg, {APP_NAME});
    return append_path(in.home, {".config", APP_NAME});
}

std::string default_db_path() { return append_path(default_data_dir(), {"index.sqlite"}); }

std::string default_config_path() { return append_path(default_config_dir(), {"sources.json"}); }

}  // namespace wendlow::paths
