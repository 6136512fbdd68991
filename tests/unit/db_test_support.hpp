#pragma once
// Shared by the unit tests of the database readers and the catalogue: a
// temporary folder per test and record collection through a sink.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "models/message_sink.hpp"

namespace wendlow::testing {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "wendlow-db-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // `relative` under the root, its parent folders created.
    std::string path(const std::string& relative) const {
        auto full = root_ / relative;
        std::filesystem::create_directories(full.parent_path());
        return full.string();
    }
    std::string write(const std::string& relative, const std::string& content = "") const {
        std::string full = path(relative);
        std::ofstream(full, std::ios::binary) << content;
        return full;
    }
    std::string mkdir(const std::string& relative) const {
        std::string full = path(relative);
        std::filesystem::create_directories(full);
        return full;
    }
    std::string root() const { return root_.string(); }

    static std::string read_all(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path root_;
};

// Every record a reader hands out for one file.
template <typename Reader>
std::vector<models::ThreadMessage> collect(Reader reader, const std::string& path) {
    std::vector<models::ThreadMessage> out;
    reader(path, [&](models::ThreadMessage&& m) {
        out.push_back(std::move(m));
        return true;
    });
    return out;
}

}  // namespace wendlow::testing
