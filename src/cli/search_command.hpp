#pragma once
// The pieces of the `search` command that other code and tests use.

#include <string>

#include "store/thread_store.hpp"

namespace wendlow::cli {

// True when the index holds no message at all or, with a non-empty source, no
// message of that source. Throws store::DatabaseError.
bool search_needs_bootstrap(store::ThreadStore& store, const std::string& source);

// The message for an empty index when first-time indexing is switched off.
std::string index_empty_message(const std::string& source);

// The absolute form of a --cwd value: a leading "~" expanded to the user's
// home, made absolute against the current directory, "." and ".." removed and
// symbolic links resolved as far as the path exists; no trailing separator.
std::string normalize_cwd_filter(const std::string& value);

}  // namespace wendlow::cli
