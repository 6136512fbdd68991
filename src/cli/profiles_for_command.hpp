#pragma once
// The profile file as a command loads it before doing anything else.

#include <optional>
#include <string>

#include "profiles/source_profile.hpp"

namespace wendlow::cli {

// The first step of every command that reads profiles: loads strictly, and on
// a broken file prints "Could not load source profile config: {message}" on
// standard error and returns nullopt; the caller then ends with status 1
// before touching anything else.
std::optional<profiles::ProfileMap> load_profiles_for_cli(const std::string& config_path);

}  // namespace wendlow::cli
