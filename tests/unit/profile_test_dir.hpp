/*
 * Ties a folder made by mkdtemp to the lifetime of one object, with helpers that take paths
 * relative to its root.
 */
#pragma once
// A private temporary folder for the profile tests, removed afterwards.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace wendlow::profile_tests {

class TestDir {
public:
    TestDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "wendlow-profile-XXXXXX").string();
        // mkdtemp replaces the X characters in the string itself, so root_ must be set after the
        // call.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~TestDir() {
        std::error_code ec;
        // The error_code overload does not report failures by throwing, which matters inside a
        // destructor.
        std::filesystem::remove_all(root_, ec);
    }
    // A copy would delete the same folder when it is destroyed.
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;

    std::string path(const std::string& relative = "") const {
        return relative.empty() ? root_.string() : (root_ / relative).string();
    }
    std::string write(const std::string& relative, const std::string& content) const {
        std::filesystem::path file = root_ / relative;
        std::filesystem::create_directories(file.parent_path());
        // The unnamed stream closes at the end of the statement, so the content is written out
        // before the path is returned.
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }
    std::string read(const std::string& relative) const {
        std::ifstream in(root_ / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    unsigned mode(const std::string& relative) const {
        struct stat info {};
        // A failed stat gives 0, so a missing file cannot pass as one with the expected mode.
        if (::stat(path(relative).c_str(), &info) != 0) return 0;
        return info.st_mode & 0777;
    }

private:
    std::filesystem::path root_;
};

}  // namespace wendlow::profile_tests
