#pragma once
// Taking one source's messages out of the index (`sources remove --purge`).

#include <cstdint>
#include <string>

#include "store/thread_store.hpp"

namespace wendlow::refresh {

// In one transaction of its own: removes every message and every file record
// of `source`, keeping the full-text, word and term indexes right, and
// commits. Returns the number of messages removed. Throws
// sqlite::DatabaseError, with nothing removed.
std::int64_t purge_source(store::ThreadStore& store, const std::string& source);

}  // namespace wendlow::refresh
