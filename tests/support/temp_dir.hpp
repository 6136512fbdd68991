#pragma once
// A private temporary folder for one test: created fresh under the system
// temp folder, removed with everything in it when the test ends.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace wendlow::testing {

class TempDir {
public:
    // Creates "wendlow-<label>-XXXXXX" under the system temp folder; mkdtemp
    // makes the name unique across tests and processes. Throws
    // std::runtime_error when the folder cannot be made.
    explicit TempDir(const std::string& label = "test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("wendlow-" + label + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
        root_ = pattern;
    }

    // Removes the folder; a test may leave folders without write or read
    // access behind, so owner access is given back first.
    ~TempDir() {
        std::error_code ec;
        namespace fs = std::filesystem;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it =
                 fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
            }
        }
        fs::remove_all(root_, ec);
    }

    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // `relative` joined to the root, as text; the root itself for "". Creates nothing.
    std::string path(const std::string& relative = "") const {
        return relative.empty() ? root_.string() : (root_ / relative).string();
    }

    // `relative` joined to the root with its parent folders created, for
    // files that the code under test creates itself.
    std::string place(const std::string& relative) const {
        const std::filesystem::path full = root_ / relative;
        std::filesystem::create_directories(full.parent_path());
        return full.string();
    }

    // Writes `content` to `relative` (parent folders created); returns the full path.
    std::string write(const std::string& relative, std::string_view content = {}) const {
        const std::string full = place(relative);
        std::ofstream out(full, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        return full;
    }

    // Creates the folder `relative` with its parents; returns the full path.
    std::string mkdir(const std::string& relative) const {
        const std::string full = path(relative);
        std::filesystem::create_directories(full);
        return full;
    }

    // The bytes of `relative` below the root; "" when it cannot be read.
    std::string read(const std::string& relative) const { return read_all(path(relative)); }

    // The permission bits (mode & 0777) of `relative`; 0 when it cannot be examined.
    unsigned mode(const std::string& relative) const {
        struct stat info {};
        if (::stat(path(relative).c_str(), &info) != 0) return 0;
        return info.st_mode & 0777;
    }

    // The bytes of the file at `path`; "" when it cannot be read.
    static std::string read_all(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path root_;
};

}  // namespace wendlow::testing
