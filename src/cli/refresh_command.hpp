#pragma once
// The refresh as the command line asks for it: which sources the options
// select, the run of `refresh` with its options, and the stamp it leaves.
// `refresh`, `start` and the tool server share these.

#include <string>
#include <vector>

#include "cli/args.hpp"
#include "profiles/source_profile.hpp"
#include "refresh/pipeline.hpp"
#include "store/thread_store.hpp"

namespace wendlow::cli {

// The --source names in order (repeats kept); else with --all the default
// sources followed by every profile name; else the default sources.
std::vector<std::string> selected_refresh_sources(const CliArgs& args, const profiles::ProfileMap& profiles);

// The run of `refresh`: --reset first when given, then refresh_store over the
// selected sources with the command line's limits, telling `observer` (when
// given) how the run goes. Nothing is printed or stamped. Throws as
// refresh_store does.
refresh::RefreshReport refresh_for_command(store::ThreadStore& store, const CliArgs& args,
                                           const profiles::ProfileMap& profiles,
                                           const refresh::RefreshObserver* observer = nullptr);

// One line on standard error for each --include path that does not exist:
// such a path reads nothing, which the run would otherwise not show.
void warn_missing_include_paths(const std::vector<std::string>& include);

// Stamps the sources a completed run of `refresh` covered as checked now.
void stamp_refreshed_sources(store::ThreadStore& store, const CliArgs& args,
                             const profiles::ProfileMap& profiles);

}  // namespace wendlow::cli
