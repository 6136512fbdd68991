#pragma once
// Which files a source name stands for and how each is read, for built-in
// sources and custom profiles alike. The refresh, the doctor and the guided
// first run all ask here, so they cannot disagree about a name.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/message_sink.hpp"
#include "profiles/source_profile.hpp"
#include "sources/builtin_sources.hpp"
#include "sources/tail_reading.hpp"

namespace wendlow::sources {

// Hands the records of one file to the sink in order, opening the file only
// when called. Throws models::ReadError when the file cannot be read.
using FileReader = std::function<void(const std::string& path, const models::MessageSink& sink)>;

enum class SourceKind { Builtin, Custom };

struct ResolvedSource {
    std::string name;
    SourceKind kind = SourceKind::Builtin;
    // The source's files now, in discovery order; never throws for
    // file-system reasons.
    std::function<std::vector<std::string>()> list_files;
    FileReader read_file;
    // The same records read on from where an earlier reading stopped, for
    // sources whose files only grow at the end; empty for the others.
    ResumableReader read_from = {};
    // The row of a built-in source; null for a profile.
    const BuiltinSource* builtin = nullptr;
};

// A built-in name, else a profile name; nullopt for neither. One of the first
// eight built-in names wins over a profile written by hand under it; a later
// built-in name loses to a profile that had it first (profile_may_hide_builtin). `home` is where the
// built-in sources look; profiles name their own paths.
// `project_dirs` are the folders, beyond the agents' own lists, where the
// sources that keep one store per project look (looks_in_project_folders).
std::optional<ResolvedSource> resolve_source(const std::string& name, const profiles::ProfileMap& profiles,
                                             const std::string& home,
                                             const std::vector<std::string>& project_dirs = {});

// One built-in source, its files looked for below `home` (and in
// `project_dirs` when it looks in project folders).
ResolvedSource builtin_source(const BuiltinSource& builtin, const std::string& home,
                              const std::vector<std::string>& project_dirs = {});

// One profile as a source, whatever its name.
ResolvedSource profile_source(const std::string& name, const profiles::SourceProfile& profile);

// The --include paths read as the source "custom".
ResolvedSource include_source(const std::vector<std::string>& include_paths);

}  // namespace wendlow::sources
