#pragma once
// The agent skill folder that ships inside the executable, materialized once
// per program version in the data directory.

#include <optional>
#include <string>

namespace wendlow::cli {

// Makes sure "<data dir>/skills/wendlow" holds the shipped skill folder of this
// version and returns its path. `data_dir` replaces the program's data
// directory (tests). Extracts through a staging folder and one rename, then
// writes the version marker; a marker naming this version means the folder is
// complete and it is returned untouched. Throws std::runtime_error naming the
// folder and the reason when extraction fails (no staging folder is left).
std::string ensure_skill_extracted(const std::optional<std::string>& data_dir = std::nullopt);

}  // namespace wendlow::cli
