#pragma once
// Where the program's own data and configuration live, per platform, and the
// operations that keep them private to the user. Everything platform-specific
// (home directory, permission bits, path normalization) lives in this folder.

#include <map>
#include <optional>
#include <string>

#include "paths/file_fingerprint.hpp"

namespace wendlow::paths {

inline constexpr const char* APP_NAME = "wendlow";

using Environment = std::map<std::string, std::string>;

// The running platform's identifier: "linux", "darwin", "win32", ...
std::string current_platform();
// The user's home directory (HOME when set, else the account database).
std::string user_home_dir();
// The process environment as a map.
Environment process_environment();

// The value of `name` in `env`; nullopt when it is missing or empty, since an
// empty value counts as unset. A set value is given exactly as it stands.
std::optional<std::string> env_value(const Environment& env, const char* name);

// The same for XDG_DATA_HOME and XDG_CONFIG_HOME: nullopt also for a
// relative path, which the XDG rules say to ignore.
std::optional<std::string> xdg_env_value(const Environment& env, const char* name);

// Pure rules; unset inputs take the process's own values.
std::string default_data_dir(std::optional<std::string> home = std::nullopt,
                             std::optional<Environment> environ = std::nullopt,
                             std::optional<std::string> platform = std::nullopt);
std::string default_config_dir(std::optional<std::string> home = std::nullopt,
                               std::optional<Environment> environ = std::nullopt,
                               std::optional<std::string> platform = std::nullopt);
std::string default_db_path();      // data dir / "index.sqlite"
std::string default_config_path();  // config dir / "sources.json"

// Creates the directory with parents; on POSIX gives it mode 0700 when it
// differs. Throws std::filesystem::filesystem_error.
void ensure_private_dir(const std::string& path);
// On POSIX, an existing file gets mode 0600 when it differs; a missing one is left.
void ensure_private_file(const std::string& path);
// Creates an empty file owner-only (0600) from its first byte, whatever the
// umask; false, without touching it, when something already stands at the
// path. Throws std::filesystem::filesystem_error when it cannot be created.
bool create_private_file(const std::string& path);
// ensure_private_dir on the parent, then ensure_private_file on the file.
void ensure_private_storage_path(const std::string& path);

// The platform's normalized form of a user-given path: repeated separators and
// "." components dropped ("./data//index.sqlite" -> "data/index.sqlite").
std::string normalize_user_path(const std::string& path);
// The same for a given platform identifier: on Windows ("win...") forward
// slashes become backslashes and a drive or UNC prefix is kept.
std::string normalize_user_path(const std::string& path, const std::string& platform);

}  // namespace wendlow::paths
