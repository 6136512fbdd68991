/*
 * Binds a source name to three callables: one lists its files, one reads a file from the start and
 * one resumes a reading. Nothing is listed or read while resolving; the work happens when a
 * callable is invoked. Built-in names go to the catalogue functions, while profiles and include
 * paths go to their own readers.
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
    // This must stand before the built-in check, since it is the one case where a profile takes a
    // built-in name. Other profiles under such a name are passed over, and the last lookup serves
    // names that are not built in.
    if (it != profiles.end() && profile_may_hide_builtin(name)) return profile_source(name, it->second);
    if (is_builtin_source(name)) {
        // The closures hold copies of the name, home and folders, so they stay valid after the
        // caller's arguments are gone.
        return ResolvedSource{name, SourceKind::Builtin,
                              [name, home, project_dirs] {
                                  return source_paths(name, home, std::nullopt, paths::host_path_style(),
                                                      project_dirs);
                              },
                              [name](const std::string& path, const models::MessageSink& sink) {
                                  iter_path_messages(name, path, sink);
                              },
                              builtin_resumable_reader(name)};
    }
    if (it == profiles.end()) return std::nullopt;
    return profile_source(name, it->second);
}

ResolvedSource profile_source(const std::string& name, const profiles::SourceProfile& profile) {
    // Each closure keeps its own copy of the profile, so a later change to the map does not reach
    // a source already resolved.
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
            // The name passed here matches the source's own name above.
            return custom_jsonl_messages_from(path, "custom", from, sink);
        }};
}

}  // namespace wendlow::sources
