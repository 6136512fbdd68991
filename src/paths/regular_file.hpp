#pragma once
// Opening outside files for reading only when they are plain files. A store
// listing matches names alone, so a named pipe, a socket, a device or a link
// to one can carry a transcript's name; opening a pipe blocks until a writer
// appears and reading /dev/zero never ends, so none of them is ever opened.

#include <optional>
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

// The whole file at `path` as bytes, read with plain open and read calls
// (interrupted reads retried). Answers nullopt with `error` set to the errno
// of the open or read that failed. No file-type check: callers that may meet
// pipes or devices check with is_regular_file_following_links first.
std::optional<std::string> read_whole_file(const std::string& path, int& error);

}  // namespace wendlow::paths
