/*
 * Turns a source name, a built-in row, a profile or a list of include paths into one
 * ResolvedSource, a bundle of closures that list files and read them. resolve_source settles which
 * kind a name means and leaves the building to builtin_source or profile_source, while
 * include_source needs no name. Building a source only stores the closures: the listing and
 * reading calls sit inside them and run when a caller invokes them.
 */
#include "sources/registry.hpp"

#include "sources/catalogue.hpp"
#include "sources/jsonl_adapters.hpp"
#include "sources/profile_reader.hpp"

namespace wendlow::sources {

std::optional<ResolvedSource> resolve_source(const std::string& name, const profiles::ProfileMap& profiles,
                                             const std::string& home,
                                             const std::vector<std::string>& project_dirs) {
    const auto it = profiles.find(name);
    const BuiltinSource* builtin = find_builtin_source(name);
    if (it != profiles.end() && builtin != nullptr && profile_may_hide(*builtin))
        return profile_source(name, it->second);
    if (builtin != nullptr) return builtin_source(*builtin, home, project_dirs);
    // No built-in source has the name at this point, so a profile is the last chance; the test
    // must come before `it->second` is read.
    if (it == profiles.end()) return std::nullopt;
    return profile_source(name, it->second);
}

ResolvedSource builtin_source(const BuiltinSource& builtin, const std::string& home,
                              const std::vector<std::string>& project_dirs) {
    // The closures keep this pointer and not a copy of the row, so the row must outlive the
    // ResolvedSource. `home` and `project_dirs` are copied.
    const BuiltinSource* row = &builtin;
    ResolvedSource resolved{
        std::string(builtin.name), SourceKind::Builtin,
        [row, home, project_dirs] {
            return builtin_source_paths(*row, home, std::nullopt, paths::host_path_style(), project_dirs);
        },
        [row, name = std::string(builtin.name)](const std::string& path, const models::MessageSink& sink) {
            row->read(name, path, sink);
        }};
    // Without a resumable reader in the row, `read_from` stays an empty function, which throws
    // when called, so callers must test it first.
    if (builtin.read_from != nullptr) {
        resolved.read_from = [row, name = std::string(builtin.name)](const std::string& path,
                                                                     const ReadResume& from,
                                                                     const models::MessageSink& sink) {
            return row->read_from(name, path, from, sink);
        };
    }
    resolved.builtin = row;
    return resolved;
}

ResolvedSource profile_source(const std::string& name, const profiles::SourceProfile& profile) {
    // Each closure holds its own copy of the profile, so the source stays usable after the map it
    // came from has changed or gone.
    return ResolvedSource{
        name, SourceKind::Custom, [profile] { return source_profile_paths(profile); },
        [profile](const std::string& path, const models::MessageSink& sink) {
            source_profile_messages(profile, path, sink);
        },
        [profile](const std::string& path, const ReadResume& from, const models::MessageSink& sink) {
            return source_profile_messages_from(profile, path, from, sink);
        }};
}

ResolvedSource include_source(const std::vector<std::string>& include_paths) {
    return ResolvedSource{
        "custom", SourceKind::Custom, [include_paths] { return custom_jsonl_paths(include_paths); },
        [](const std::string& path, const models::MessageSink& sink) { custom_jsonl_messages(path, sink); },
        [](const std::string& path, const ReadResume& from, const models::MessageSink& sink) {
            return custom_jsonl_messages_from(path, "custom", from, sink);
        }};
}

}  // namespace wendlow::sources
