#pragma once
// Where Codex keeps its threads, and the names given to them. The Codex
// folder is $CODEX_HOME when set, else ~/.codex, on every platform. Live
// rollouts sit in sessions/YYYY/MM/DD/; archiving a thread moves its file
// unchanged into archived_sessions/, where newer builds compress the files
// left alone for a week into <name>.jsonl.zst (the plain file, when both
// are there, is the current one). session_index.jsonl names threads.

#include <string>
#include <vector>

#include "paths/path_order.hpp"

namespace wendlow::sources {

// The rollout files below `codex_dir`: sessions/**/*.jsonl, then the
// archived ones, a .jsonl.zst left out when its plain file is there.
std::vector<std::string> codex_rollout_paths(const std::string& codex_dir, paths::PathStyle style);

// The name session_index.jsonl (in the Codex folder holding the rollout at
// `rollout_path`) gives the thread `thread_id`, the last line for it
// winning; "" when none. The index is read once per change of its size or
// time, not once per rollout.
std::string codex_thread_name(const std::string& rollout_path, const std::string& thread_id);

}  // namespace wendlow::sources
