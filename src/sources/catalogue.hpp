#pragma once
// The built-in sources: where each agent keeps its sessions on Linux,
// macOS and Windows (every candidate is tried on every platform; one that does
// not exist is passed over), which files are transcripts, and which reader
// turns a file into records. Nothing is cached: every call looks again.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "models/message_sink.hpp"
#include "paths/locations.hpp"
#include "paths/path_order.hpp"
#include "sources/builtin_sources.hpp"

namespace wendlow::sources {

// The names of BUILTIN_SOURCES, in its order: the order a refresh reads them.
inline constexpr auto SOURCE_NAMES = [] {
    std::array<std::string_view, BUILTIN_SOURCES.size()> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = BUILTIN_SOURCES[i].name;
    return names;
}();
// The sources a refresh reads when the command names none.
inline constexpr auto DEFAULT_SOURCE_NAMES = SOURCE_NAMES;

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

// True for a built-in source that looks in project folders (Crush, the Go
// OpenCode, Aider).
bool looks_in_project_folders(std::string_view source);

// The file list of one built-in source, as source_paths gives it.
std::vector<std::string> builtin_source_paths(const BuiltinSource& source,
                                              const std::optional<std::string>& home,
                                              const std::optional<paths::Environment>& environ,
                                              paths::PathStyle style,
                                              const std::vector<std::string>& project_dirs);

// What the row's unreadable_note says of the stores below `home` that exist
// but cannot be read; nullopt when it says nothing or has no such note.
std::optional<std::string> unreadable_store_note(const BuiltinSource& source, const std::string& home);

// Every built-in name and "custom": the names `sources add` refuses.
const std::set<std::string>& reserved_source_names();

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

// The resumable reader of a built-in source; empty for the stores read whole.
ResumableReader builtin_resumable_reader(const std::string& source);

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
