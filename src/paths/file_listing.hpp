#pragma once
// Listing the transcript files below a directory: every path at any depth
// whose last component matches, hidden names and hidden directories included,
// symbolic links to directories not entered, unreadable directories passed
// over. Names match case-sensitively except in the Windows style.

#include <functional>
#include <string>
#include <vector>

#include "paths/path_join.hpp"
#include "paths/path_order.hpp"

namespace wendlow::paths {

// Every path below `dir` whose name ends in ".jsonl", sorted with path_less.
// A missing `dir` gives nothing; nothing here throws for file-system reasons.
std::vector<std::string> list_jsonl_below(const std::string& dir, PathStyle style = host_path_style());

// The same listing with every path beginning with `dir` exactly as written
// ("./logs//" gives "./logs//a.jsonl") rather than with its normal form.
std::vector<std::string> list_jsonl_below_as_written(const std::string& dir,
                                                     PathStyle style = host_path_style());

// Every path below `dir` whose name is exactly `name`, sorted with path_less.
std::vector<std::string> list_named_below(const std::string& dir, const std::string& name,
                                          PathStyle style = host_path_style());

// Every path below `dir` whose name passes `keep` (given the name as it
// stands; the caller folds case where the platform does), sorted with path_less.
std::vector<std::string> list_files_below(const std::string& dir,
                                          const std::function<bool(const std::string& name)>& keep,
                                          PathStyle style = host_path_style());

// The same listing by the plain walk of std::filesystem's directory iterator,
// which the listings above match exactly; `as_written` keeps the folder's text
// as list_jsonl_below_as_written does.
std::vector<std::string> list_files_below_by_iterator(
    const std::string& dir, const std::function<bool(const std::string& name)>& keep, PathStyle style,
    bool as_written = false);

// True when something exists at the path, following symbolic links; an error
// while looking counts as nothing there.
bool path_exists(const std::string& path);

}  // namespace wendlow::paths
