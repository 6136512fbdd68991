#pragma once
// Opening outside files for reading only when they are plain files. A store
// listing matches names alone, so a named pipe, a socket, a device or a link
// to one can carry a transcript's name; opening a pipe blocks until a writer
// appears and reading /dev/zero never ends, so none of them is ever opened.

#include <string>

namespace wendlow::paths {

// True when `path`, following symbolic links, is a regular file.
bool is_regular_file_following_links(const std::string& path);

// Opens `path` read-only when it is a regular file (following symbolic
// links) and returns the descriptor, which the caller closes. The check runs
// before the open and again on the opened descriptor, and the open itself
// does not wait on a pipe, so a file swapped for a pipe between the two is
// refused too. Returns -1 with `reason` set ("not a regular file", or the
// system's text for the failure) otherwise.
int open_regular_file(const std::string& path, std::string& reason);

}  // namespace wendlow::paths
