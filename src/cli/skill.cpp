// The `skill` command and the extraction behind it.
//
// Extraction is crash-safe without a lock: the copy is written into a private
// staging folder, moved into place with one rename, and only then is the
// version marker written. An interrupted run leaves an old marker or none, so
// the next run extracts again; a matching marker always means a whole folder.

#include "cli/skill.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "cli/commands.hpp"
#include "cli/parser.hpp"
#include "cli/skill_bundle.hpp"
#include "json/json.hpp"
#include "paths/locations.hpp"
#include "paths/regular_file.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* MARKER_NAME = ".wendlow-skill-version";

// The marker's text, or nullopt when it cannot be read (treated as a mismatch).
std::optional<std::string> read_marker(const fs::path& marker) {
    int error = 0;
    const std::optional<std::string> text = paths::read_whole_file(marker.string(), error);
    if (!text) return std::nullopt;
    return std::string(unicode::trim_unicode_whitespace(*text));
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out)
        throw fs::filesystem_error("cannot write", path, std::error_code(errno, std::generic_category()));
}

// A new, uniquely named folder ".skill-tmp-XXXXXX" inside `root`.
fs::path make_staging_folder(const fs::path& root) {
    std::string pattern = (root / ".skill-tmp-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw fs::filesystem_error("cannot create staging folder", root,
                                   std::error_code(errno, std::generic_category()));
    }
    return pattern;
}

// The shipped files, in their listed order, below `target`.
void copy_bundle(const fs::path& target) {
    fs::create_directories(target);
    for (const auto& file : bundled_skill_files()) {
        fs::path destination = target / fs::path(file.relative_path);
        fs::create_directories(destination.parent_path());
        write_bytes(destination, file.bytes);
    }
}

std::string reason(const std::exception& e) {
    if (const auto* fe = dynamic_cast<const fs::filesystem_error*>(&e)) {
        std::string path = fe->path1().empty() ? "" : " (" + fe->path1().string() + ")";
        return fe->code().message() + path;
    }
    return e.what();
}

}  // namespace

std::string ensure_skill_extracted(const std::optional<std::string>& data_dir) {
    const fs::path root = fs::path(data_dir ? *data_dir : paths::default_data_dir()) / "skills";
    const fs::path extracted = root / "wendlow";
    const fs::path marker = root / MARKER_NAME;

    std::error_code ec;
    if (fs::is_directory(extracted, ec) && fs::is_regular_file(marker, ec)) {
        if (read_marker(marker) == std::string(VERSION)) return extracted.string();
    }

    try {
        fs::create_directories(root);
        const fs::path staging = make_staging_folder(root);
        try {
            copy_bundle(staging / "wendlow");
            if (fs::exists(fs::symlink_status(extracted))) fs::remove_all(extracted);
            fs::rename(staging / "wendlow", extracted);
        } catch (...) {
            fs::remove_all(staging, ec);
            throw;
        }
        fs::remove_all(staging, ec);
        write_bytes(marker, VERSION);
    } catch (const std::exception& e) {
        throw std::runtime_error("Could not extract the agent skill to " + extracted.string() + ": " +
                                 reason(e));
    }
    return extracted.string();
}

int cmd_skill(const CliArgs& args) {
    const std::string folder = ensure_skill_extracted();
    const std::string skill_md = (fs::path(folder) / "SKILL.md").string();
    if (args.json) {
        json::Json out = json::Json::object();
        out.set("name", json::Json::string(PROGRAM_NAME));
        out.set("path", json::Json::string(folder));
        out.set("skill_md", json::Json::string(skill_md));
        std::cout << json::to_json_line(out) << "\n";
        return 0;
    }
    std::cout << folder << "\nSKILL.md: " << skill_md << "\n";
    return 0;
}

}  // namespace wendlow::cli
