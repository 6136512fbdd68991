#pragma once
// How search results are shown: a result made ready for output (resume command,
// source location, masked title, snippets and terms), its text lines and its
// JSON line, and the line that tells how fresh the index is.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "models/session_result.hpp"
#include "present/terminal.hpp"
#include "profiles/source_profile.hpp"
#include "store/thread_store.hpp"

namespace wendlow::present {

// An index whose oldest freshness stamp is older than this, strictly, is stale.
inline constexpr std::int64_t STALE_AFTER_SECONDS = 86400;

using SystemTime = std::chrono::system_clock::time_point;

// A copy of the result with its `actions` filled: `resume_command` when the
// source has one, then `open_source` ("{source_path}:{source_line}").
// `profiles` may be null.
models::SessionResult with_actions(const models::SessionResult& result, const profiles::ProfileMap* profiles);

// The whole texts each snippet of `result` was cut from, one list per
// snippet in the same order.
using SnippetSources = std::vector<std::vector<std::string>>;

// with_actions, then the title through sanitize_title, every matched term
// through redact_secrets and every snippet text through redact_snippet with
// its whole texts from `sources` (none when null or missing). Directories,
// paths, ids and the resume command stay as they are.
models::SessionResult presentable_result(const models::SessionResult& result,
                                         const profiles::ProfileMap* profiles,
                                         const SnippetSources* sources = nullptr);

// The instant an ISO 8601 stamp names (a stamp without an offset counts as
// UTC), or nullopt when it does not read as one.
std::optional<SystemTime> parse_iso_stamp(std::string_view stamp);

// Whole seconds from the stamp to `now`, truncated toward zero and never
// negative; nullopt when the stamp does not read.
std::optional<std::int64_t> stamp_age_seconds(std::string_view stamp, SystemTime now);

// "just now", "{m}m ago", "{h}h ago" or "{d}d ago" for an age in seconds.
std::string format_age_seconds(std::int64_t seconds);
// The age of a stamp in that form; an unreadable stamp is shown as "unknown".
std::string format_age(std::string_view stamp, SystemTime now = std::chrono::system_clock::now());

// The text lines of one presentable result, numbered from 1, each ending in a
// line break; "-" stands for an empty title, cwd or time. Control characters
// from transcripts are shown as U+FFFD. With TextStyle::Colour the header is
// bold, the labels dim and the matched words in snippets highlighted; the
// characters between the escape codes are those of the plain form.
std::string result_text(const models::SessionResult& result, std::size_t number,
                        TextStyle style = TextStyle::Plain);

// The snippet with each bracketed match of one of `terms` highlighted inside
// its brackets; the snippet unchanged with TextStyle::Plain.
std::string highlighted_snippet(std::string_view snippet, const std::vector<std::string>& terms,
                                TextStyle style);

// One result as a JSON object: the result's keys in order, then
// `index_checked_at` and `index_age_seconds` (null when absent).
json::Json result_json(const models::SessionResult& result, const std::optional<std::string>& checked_at,
                       std::optional<std::int64_t> age_seconds);

// One JSON line (without the line break): the result's keys in order, then
// `index_checked_at` and `index_age_seconds` (null when absent).
std::string result_json_line(const models::SessionResult& result,
                             const std::optional<std::string>& checked_at,
                             std::optional<std::int64_t> age_seconds);

// The footer of the text output, starting with its empty line: the age of the
// oldest stamp (and a stale warning past STALE_AFTER_SECONDS), or the
// "freshness unknown" line when not every requested source has a stamp.
// With TextStyle::Colour the lines are dim and the stale warning stands out.
std::string freshness_footer(const store::SourceFreshness& freshness, SystemTime now,
                             TextStyle style = TextStyle::Plain);

}  // namespace wendlow::present
