#pragma once
// Custom source profiles: a user's description of a collection of JSONL
// transcripts (where the files are, under which keys each row keeps its
// fields) and the profile file `sources.json` that holds them.

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"

namespace wendlow::profiles {

struct SourceProfile {
    std::string name;
    std::vector<std::string> paths;  // as the user typed them
    std::string format = "jsonl";
    std::string session_key = "sessionId";
    std::string message_key = "uuid";
    std::string role_key = "message.role";
    std::string text_key = "message.content";
    std::string timestamp_key = "timestamp";
    std::string cwd_key = "cwd";
    std::string title_key = "title";
    std::string resume_template;  // empty: the profile has no template

    // Builds a profile from one object of the profile file: a blank member
    // takes the field's default (the empty text for `name`, no paths for
    // `paths`), any other non-string scalar its text form. Never throws.
    static SourceProfile from_dict(const json::Json& object);
    // The eleven fields under their own names.
    json::Json to_dict() const;

    bool operator==(const SourceProfile&) const = default;
};

// Profiles by name; std::string's byte order is code point order for UTF-8,
// which is the order the file and every listing use.
using ProfileMap = std::map<std::string, SourceProfile>;

// Bad user input: the message is shown as it stands.
using InvalidValueError = std::invalid_argument;

// A profile file that the strict loader cannot accept. The message begins with
// the file's path and ": ".
struct ProfileConfigError : InvalidValueError {
    using InvalidValueError::InvalidValueError;
};

// True when the whole name is one ASCII letter followed by ASCII letters,
// digits, "_" or "-".
bool matches_source_name_rule(std::string_view name);

// Returns when the name is acceptable; throws InvalidValueError with the
// user-facing message when it breaks the name rule or is in `reserved`
// (sources::reserved_source_names for `sources add`).
void validate_source_name(const std::string& name, const std::set<std::string>& reserved = {});

enum class Strictness { Lenient, Strict };

// Reads the profile file. A missing file gives no profiles. Strictly, the
// first fault throws ProfileConfigError (nothing is loaded); leniently, a
// broken file gives no profiles and a bad entry is skipped. `config_path` is
// named in messages in its normalized form.
ProfileMap load_profiles(const std::string& config_path, Strictness strictness = Strictness::Lenient);

// Replaces the profile file with the whole set: private folder (0700), the
// ASCII-escaped, key-sorted, two-space-indented document ordered by name, then
// a private file (0600). The new text goes to a temporary file beside the old
// one, is flushed to disk and renamed over it, so a crash or a full disk
// leaves the old file whole; a symbolic link is followed and its target
// replaced, so the link stays. Throws std::filesystem::filesystem_error or
// std::runtime_error when the folder or file cannot be written; the old file
// is then untouched.
void save_profiles(const ProfileMap& profiles, const std::string& config_path);

// The document save_profiles writes, without the trailing line break.
std::string profile_file_text(const ProfileMap& profiles);

}  // namespace wendlow::profiles
