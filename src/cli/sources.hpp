#pragma once
// The listing of `sources`, for other callers than the command.

#include <string>

#include "json/json.hpp"
#include "profiles/source_profile.hpp"

namespace wendlow::cli {

// The rows of `sources --json` as one array: every built-in source (its files
// found under `home`) in catalogue order, then every profile by name; a
// profile that hides a built-in source carries a "note".
// What `sources` and `doctor` say of a profile whose name a built-in source
// took later: it is still read as the profile, and how to read both.
std::string hidden_builtin_note(const std::string& name);

// `db` is the index whose remembered project folders are looked in too.
json::Json source_listing_json(const profiles::ProfileMap& profiles, const std::string& home,
                               const std::string& db);

}  // namespace wendlow::cli
