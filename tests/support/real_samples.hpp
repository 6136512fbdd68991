#pragma once
// The transcripts that real agents wrote are kept outside the project: tests
// reach them only through WENDLOW_REAL_SAMPLES, and skip when it is not set.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace wendlow::testing {

// The samples' folder; "" when WENDLOW_REAL_SAMPLES is unset or empty.
inline std::string real_samples_root() {
    const char* root = std::getenv("WENDLOW_REAL_SAMPLES");
    return root != nullptr ? root : "";
}

// One sample by its path below that folder; "" when no folder is given.
inline std::string real_sample(const std::string& relative) {
    const std::string root = real_samples_root();
    return root.empty() ? "" : (std::filesystem::path(root) / relative).string();
}

// The same, and "" also when that sample is missing: for tests that build a
// fixture of the same shape in its place.
inline std::string existing_real_sample(const std::string& relative) {
    const std::string path = real_sample(relative);
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec) ? path : "";
}

// Copies one sample to `target` (its folders made, an older file replaced),
// writable by its owner as an agent's own file is: the samples themselves are
// read-only and never opened for writing. Returns `target`.
inline std::string copy_real_sample(const std::string& relative, const std::string& target) {
    namespace fs = std::filesystem;
    fs::create_directories(fs::path(target).parent_path());
    fs::copy_file(real_sample(relative), target, fs::copy_options::overwrite_existing);
    fs::permissions(target, fs::perms(0644), fs::perm_options::replace);
    return target;
}

}  // namespace wendlow::testing

// Skips the running test when no samples are given.
#define REQUIRE_REAL_SAMPLES() \
    if (::wendlow::testing::real_samples_root().empty()) GTEST_SKIP() << "WENDLOW_REAL_SAMPLES is not set"
