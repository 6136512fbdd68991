// The profile file: strict and lenient loading, and saving in the one fixed
// layout (ASCII only, keys sorted, two-space indent) so that hand edits and
// `sources add` produce files that diff cleanly.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "paths/locations.hpp"
#include "paths/regular_file.hpp"
#include "profiles/source_profile.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::profiles {

namespace fs = std::filesystem;
using json::Json;

namespace {

// Thrown inside the loader; the lenient load turns every one into "no profiles".
[[noreturn]] void fail(const std::string& shown_path, const std::string& reason) {
    throw ProfileConfigError(shown_path + ": " + reason);
}

std::string system_reason(int error) { return std::strerror(error); }

// The whole file as bytes; a profile file is small, and reading it at once
// lets the JSON reader report line and column. Throws ProfileConfigError.
std::string read_file(const std::string& path, const std::string& shown_path) {
    int error = 0;
    std::optional<std::string> bytes = paths::read_whole_file(path, error);
    if (!bytes) fail(shown_path, system_reason(error));
    return std::move(*bytes);
}

ProfileMap load_strictly(const std::string& config_path) {
    const std::string shown_path = paths::normalize_user_path(config_path);
    std::error_code ec;
    bool exists = fs::exists(fs::path(config_path), ec);
    // A path that cannot even be examined (a parent without access) is a
    // broken configuration, not a missing one: saving over it would fail too.
    if (ec) fail(shown_path, ec.message());
    if (!exists) return {};

    std::string bytes = read_file(config_path, shown_path);
    if (!unicode::is_valid_utf8(bytes)) fail(shown_path, "not valid UTF-8 text");
    Json document;
    try {
        document = json::parse_json(bytes);
    } catch (const json::JsonSyntaxError& error) {
        fail(shown_path, "invalid JSON at line " + std::to_string(error.line) + ", column " +
                             std::to_string(error.column) + ": " + error.what());
    }
    if (!document.is_object()) fail(shown_path, "expected a JSON object with a sources array");
    const Json* sources = document.find("sources");
    if (sources == nullptr) return {};
    if (!sources->is_array()) fail(shown_path, "expected sources to be an array");

    ProfileMap profiles;
    std::size_t entry_number = 0;
    for (const Json& entry : sources->items) {
        ++entry_number;
        if (!entry.is_object())
            fail(shown_path, "source entry " + std::to_string(entry_number) + " must be an object");
        SourceProfile profile = SourceProfile::from_dict(entry);
        if (!matches_source_name_rule(profile.name))
            fail(shown_path,
                 "source entry " + std::to_string(entry_number) + " has an invalid or missing name");
        std::string name = profile.name;
        profiles.insert_or_assign(std::move(name), std::move(profile));
    }
    return profiles;
}

// The lenient reading: whatever cannot be used is passed over.
ProfileMap load_leniently(const std::string& config_path) {
    std::error_code ec;
    if (!fs::exists(fs::path(config_path), ec) || ec) return {};
    std::string bytes;
    try {
        bytes = read_file(config_path, config_path);
    } catch (const ProfileConfigError&) {
        return {};
    }
    if (!unicode::is_valid_utf8(bytes)) return {};
    std::optional<Json> document = json::try_parse_json(bytes);
    if (!document || !document->is_object()) return {};
    const Json* sources = document->find("sources");
    if (sources == nullptr || !sources->is_array()) return {};
    ProfileMap profiles;
    for (const Json& entry : sources->items) {
        if (!entry.is_object()) continue;
        SourceProfile profile = SourceProfile::from_dict(entry);
        if (!matches_source_name_rule(profile.name)) continue;
        std::string name = profile.name;
        profiles.insert_or_assign(std::move(name), std::move(profile));
    }
    return profiles;
}

[[noreturn]] void throw_write_error(const std::string& path, int error) {
    throw fs::filesystem_error("cannot write", fs::path(path),
                               std::error_code(error, std::generic_category()));
}

// The file a write to `path` lands in: a symbolic link (a dotfiles
// repository's link, say) is followed to its final target, so that replacing
// the file replaces the target and the link itself stays.
fs::path write_target(const fs::path& path) {
    fs::path current = path;
    // Forty hops is the kernel's own bound for a chain of links.
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec)) || ec) return current;
        fs::path target = fs::read_symlink(current, ec);
        if (ec) return current;
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return current;
}

// Writes the whole text to a fresh owner-only file beside the target, flushes
// it to disk and renames it over the target. A crash or a full disk at any
// point leaves either the old file or the new one, never a cut one. The
// temporary file is removed when anything fails.
void write_whole_file(const std::string& path, const std::string& content) {
    const fs::path target = write_target(fs::path(path));
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkstemp creates the file with mode 0600, so it is never readable by
    // others, not even for a moment.
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) throw_write_error(path, errno);
    auto fail_with = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw_write_error(path, error);
    };
    std::size_t written = 0;
    while (written < content.size()) {
        ssize_t put = ::write(fd, content.data() + written, content.size() - written);
        if (put < 0) {
            if (errno == EINTR) continue;
            fail_with(errno);
        }
        written += static_cast<std::size_t>(put);
    }
    if (::fsync(fd) != 0) fail_with(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw_write_error(path, error);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw_write_error(path, error);
    }
    // The rename is durable once the folder's entry is on disk; a folder that
    // cannot be opened or flushed leaves the new file in place all the same.
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd >= 0) {
        ::fsync(folder_fd);
        ::close(folder_fd);
    }
}

}  // namespace

ProfileMap load_profiles(const std::string& config_path, Strictness strictness) {
    if (strictness == Strictness::Strict) return load_strictly(config_path);
    return load_leniently(config_path);
}

std::string profile_file_text(const ProfileMap& profiles) {
    Json list = Json::array();
    for (const auto& [name, profile] : profiles) list.push(profile.to_dict());
    Json document = Json::object();
    document.set("sources", std::move(list));
    return json::to_ascii_sorted_json(document, 2);
}

namespace {

bool is_own_config_dir(const fs::path& folder) {
    std::error_code ec;
    return fs::equivalent(folder, fs::path(paths::default_config_dir()), ec) && !ec;
}

}  // namespace

void save_profiles(const ProfileMap& profiles, const std::string& config_path) {
    fs::path file(config_path);
    fs::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    // A folder this program creates, and its own configuration folder, are
    // made private. An existing folder the user chose with --config (the
    // current directory, /tmp, a home directory) keeps its permissions:
    // closing it would lock other users or programs out of it.
    std::error_code ec;
    const bool existed = fs::is_directory(folder, ec);
    if (!existed || is_own_config_dir(folder)) paths::ensure_private_dir(folder.string());
    write_whole_file(config_path, profile_file_text(profiles) + "\n");
    paths::ensure_private_file(config_path);
}

}  // namespace wendlow::profiles
