#pragma once
// The agent skill folder compiled into the executable (generated at build time).

#include <string>
#include <vector>

namespace wendlow::cli {

struct BundledFile {
    std::string relative_path;
    std::string bytes;
};

const std::vector<BundledFile>& bundled_skill_files();

}  // namespace wendlow::cli
