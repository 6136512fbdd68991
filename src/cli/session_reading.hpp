#pragma once
// What `show` and `export` share: their options checked, the session named
// (or one line on standard error), and the messages chosen by --head,
// --tail and --around read in order.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/args.hpp"
#include "present/session_render.hpp"
#include "present/session_selection.hpp"
#include "store/thread_store.hpp"

namespace wendlow::cli {

// What is wrong with --head, --tail, --around and --match together, or
// nullopt: a count below zero, more than one of the three, --around
// without --match.
std::optional<std::string> reading_options_problem(const CliArgs& args);

// The session a result id or prefix names; on a lookup error its line on
// standard error and nullopt.
std::optional<store::SessionKey> session_key_or_message(store::ThreadStore& store,
                                                        const std::string& result_id,
                                                        const std::optional<std::string>& source);

// The positions of the messages shown at all and which of them hold a
// match: what --tail, --around and a pager's start need to know before
// anything is written.
struct SessionPass {
    std::vector<std::int64_t> positions;
    std::vector<std::int64_t> hits;  // indexes into `positions`
};

SessionPass scan_session(store::ThreadStore& store, const store::SessionKey& key, present::ToolTraffic tools,
                         const std::vector<std::string>& words);

// Visits the messages the selection keeps, in order; `gap` (may be empty)
// is told how many were left out before, between and after them. With
// `have_pass` the pass decides (selected_ranges over its positions), else
// the messages are counted as they come (all, or --head). Stops when a
// visitor returns false. Returns how many messages were visited.
std::int64_t for_each_selected_message(store::ThreadStore& store, const store::SessionKey& key,
                                       present::ToolTraffic tools, const SessionPass& pass, bool have_pass,
                                       const present::SelectionRequest& selection,
                                       const std::function<bool(present::ShownMessage&&)>& visit,
                                       const std::function<bool(std::int64_t)>& gap);

}  // namespace wendlow::cli
