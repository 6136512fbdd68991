#pragma once
// The read_session tool: one session's messages a page at a time, masked as
// `show` masks them, each page bounded in count and in text.

#include <cstddef>
#include <cstdint>

#include "json/json.hpp"
#include "profiles/source_profile.hpp"
#include "store/thread_store.hpp"

namespace wendlow::mcp {

inline constexpr std::int64_t READ_SESSION_DEFAULT_LIMIT = 50;
inline constexpr std::int64_t READ_SESSION_MAX_LIMIT = 200;
// Text bytes of one page: past them the page ends early (after at least one
// message) and next_offset says where to go on.
inline constexpr std::size_t READ_SESSION_MAX_TEXT_BYTES = 64 * 1024;

// The tool's schemas, for the catalogue.
json::Json read_session_input_schema();
json::Json read_session_output_schema();

// One page of the session named by the arguments (checked against the
// input schema). Throws ToolFailure for an id that names no session or
// several, and for arguments out of range.
json::Json read_session_page(store::ThreadStore& store, const profiles::ProfileMap& profiles,
                             const json::Json& arguments);

}  // namespace wendlow::mcp
