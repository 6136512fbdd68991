/*
 * Turns a ProfileConfigError from strict loading into a message and an empty result; an exception
 * of another type passes through to the caller.
 */
#include "cli/profiles_for_command.hpp"

#include <iostream>

namespace wendlow::cli {

std::optional<profiles::ProfileMap> load_profiles_for_cli(const std::string& config_path) {
    try {
        return profiles::load_profiles(config_path, profiles::Strictness::Strict);
    } catch (const profiles::ProfileConfigError& error) {
        std::cerr << "Could not load source profile config: " << error.what() << '\n';
        return std::nullopt;
    }
}

}  // namespace wendlow::cli
