#pragma once
// Where the agents after the first eight keep their sessions, and Amp's
// thread files: one listing function per source, in the catalogue's order.
// Every candidate folder is tried on every platform; one that does not exist
// is passed over. Used only by the catalogue.

#include <string>
#include <vector>

#include "paths/path_order.hpp"
#include "sources/catalogue_roots.hpp"

namespace wendlow::sources {

// Amp's thread files, ~/.local/share/amp/threads/T-*.json (and the other data
// folders of Amp), after every history.jsonl.
std::vector<std::string> amp_thread_paths(const Roots& roots, paths::PathStyle style);

std::vector<std::string> copilot_paths(const Roots& roots, paths::PathStyle style);
std::vector<std::string> gemini_paths(const Roots& roots, paths::PathStyle style);
std::vector<std::string> qwen_paths(const Roots& roots, paths::PathStyle style);
std::vector<std::string> kimi_paths(const Roots& roots, paths::PathStyle style);
std::vector<std::string> crush_paths(const Roots& roots, paths::PathStyle style);
std::vector<std::string> goose_paths(const Roots& roots, paths::PathStyle style);
std::vector<std::string> kilo_paths(const Roots& roots, paths::PathStyle style);
std::vector<std::string> cline_paths(const Roots& roots, paths::PathStyle style);
std::vector<std::string> roo_paths(const Roots& roots, paths::PathStyle style);
std::vector<std::string> continue_paths(const Roots& roots, paths::PathStyle style);
std::vector<std::string> aider_paths(const Roots& roots, paths::PathStyle style);
std::vector<std::string> opencode_go_paths(const Roots& roots, paths::PathStyle style);
std::vector<std::string> zed_paths(const Roots& roots, paths::PathStyle style);

// The root folders (Gemini's ~/.gemini, Kimi's ~/.kimi ...) that the readers
// look up beside a session file are found from the file's own path, so a
// reader needs no roots.

}  // namespace wendlow::sources
