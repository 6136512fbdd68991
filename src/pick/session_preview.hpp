#pragma once
// What the preview shows of a session beyond its snippets, and the command
// that Enter runs: the same command `wendlow resume` prints for it.

#include <cstdint>
#include <string>

#include "models/session_result.hpp"
#include "profiles/source_profile.hpp"
#include "store/thread_store.hpp"

namespace wendlow::pick {

struct SessionPreview {
    std::string resume_command;  // "" when the source has none
    std::string folder;          // the session's first non-empty working directory, or ""
    std::int64_t message_count = 0;
    std::string first_user;  // each compacted to one line, then masked; "" when missing
    std::string last_user;
    std::string last_assistant;
};

// Reads the session's opening and latest messages with a few indexed
// lookups (never the whole session). Throws sqlite::DatabaseError.
SessionPreview load_session_preview(store::ThreadStore& store, const models::SessionResult& session,
                                    const profiles::ProfileMap& profiles);

}  // namespace wendlow::pick
