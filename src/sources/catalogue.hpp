#pragma once
// The built-in sources: where each agent keeps its sessions on Linux,
// macOS and Windows (every candidate is tried on every platform; one that does
// not exist is passed over), which files are transcripts, and which reader
// turns a file into records. Nothing is cached: every call looks again.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "models/message_sink.hpp"
#include "paths/locations.hpp"
#include "paths/path_order.hpp"

namespace wendlow::sources {

// The first eight, then the agents added later, in the order a refresh reads them.
inline constexpr std::array<std::string_view, 21> SOURCE_NAMES = {
    "codex",    "claude",  "cursor", "pi",       "omp",   "amp",   "droid",
    "opencode", "copilot", "gemini", "qwen",     "kimi",  "crush", "goose",
    "kilo",     "cline",   "roo",    "continue", "aider", "zed",   "opencode-go"};
// The sources a refresh reads when the command names none.
inline constexpr std::array<std::string_view, 21> DEFAULT_SOURCE_NAMES = SOURCE_NAMES;
// How many of SOURCE_NAMES were built in from the start. A custom profile
// could take any later name before it became a built-in source.
inline constexpr std::size_t FIRST_SOURCE_COUNT = 8;

bool is_builtin_source(std::string_view name);

// True for a built-in name that came after the first eight: a custom profile
// of that name, made before the name was built in, keeps being read as the
// profile and hides the built-in source.
bool profile_may_hide_builtin(std::string_view name);

// A name outside SOURCE_NAMES; the message is "Unknown source: {name}".
struct UnknownSourceError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// The file list of one built-in source, in discovery order. `home` defaults to
// the user's home directory and `environ` to the process environment; the style
// decides name matching, sorting and duplicate removal. Throws
// UnknownSourceError; never throws for file-system reasons.
std::vector<std::string> source_paths(const std::string& source, const std::optional<std::string>& home = {},
                                      const std::optional<paths::Environment>& environ = {},
                                      paths::PathStyle style = paths::host_path_style());
// The same, with the folders where projects may keep their own stores
// (`project_dirs`, the working directories of indexed sessions) looked in by
// the sources that keep one store per project.
std::vector<std::string> source_paths(const std::string& source, const std::optional<std::string>& home,
                                      const std::optional<paths::Environment>& environ,
                                      paths::PathStyle style, const std::vector<std::string>& project_dirs);

// True for a source that looks in project folders (Crush, the Go OpenCode,
// Aider).
bool looks_in_project_folders(std::string_view source);

// The folders among `dirs`, in order, that hold one of the stores those
// sources look for inside a project: the only ones whose listing can give
// them a file.
std::vector<std::string> folders_holding_project_stores(const std::vector<std::string>& dirs);

// The project folder a store of those sources sits in (the folder holding
// .crush/crush.db, .opencode/opencode.db or .aider.chat.history.md); "" for
// any other path. The doctor and `sources` find the stores already indexed
// through it, as the refresh found them.
std::string project_of_store(const std::string& path);

// The folders among the --include paths ("~" expanded): how a user points
// the sources that keep their store inside a project at one no session names.
std::vector<std::string> included_folders(const std::vector<std::string>& paths);

struct SourceDescription {
    std::string name;
    std::int64_t files = 0;
    std::vector<std::string> examples;  // the first five files
};

// Every built-in source in SOURCE_NAMES order with its file count and first
// five files.
// `project_dirs` as for source_paths.
std::vector<SourceDescription> describe_sources(const std::optional<std::string>& home = {},
                                                const std::vector<std::string>& project_dirs = {});

// Hands the records of one file of one source to `sink` through that source's
// reader; a name without a reader gives nothing. Reading errors of the JSONL
// readers propagate (models::ReadError); the database readers raise none.
void iter_path_messages(const std::string& source, const std::string& path, const models::MessageSink& sink);

// The records of every file of one source, file by file in source_paths
// order, the first `limit_files` files only when given. Throws
// UnknownSourceError and whatever a reader throws.
void iter_messages(const std::string& source, const models::MessageSink& sink,
                   const std::optional<std::string>& home = {}, std::optional<std::int64_t> limit_files = {});

// The JSONL files the --include paths stand for: "~" and "~user" expanded to
// home directories (the --home option plays no part), a directory gives its
// *.jsonl files sorted, a file gives itself, anything else nothing. Order of
// the given paths kept, no sorting across them, repeats kept.
std::vector<std::string> custom_jsonl_paths(const std::vector<std::string>& paths);

// The records of every file of custom_jsonl_paths(paths), read as source "custom".
void iter_custom_messages(const std::vector<std::string>& paths, const models::MessageSink& sink);

}  // namespace wendlow::sources
