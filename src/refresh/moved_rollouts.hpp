#pragma once
// Codex moves a rollout it archives from sessions/YYYY/MM/DD/ into
// archived_sessions/ under the same name, and later compresses it there to
// <name>.zst. The index would hold the thread twice: under the path that is
// gone and under the new one. Once a run has indexed the new file, the rows
// of a gone Codex file of the same rollout name go.

#include <cstdint>

#include "store/thread_store.hpp"

namespace wendlow::refresh {

// Inside the caller's open transaction: removes the records and messages of
// every gone Codex file whose rollout name (its file name, less ".zst") an
// existing indexed Codex file has; returns how many files were removed.
// Throws sqlite::DatabaseError.
std::int64_t drop_moved_codex_rollouts(store::ThreadStore& store);

}  // namespace wendlow::refresh
