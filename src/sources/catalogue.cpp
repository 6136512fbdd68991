/*
 * Answers questions about a source by finding its row in BUILTIN_SOURCES and calling the functions
 * that row holds. To list files, the home directory and environment are first resolved into roots,
 * which the row's lister then searches; to read, each path goes to the row's reader, which hands
 * messages to a sink that returns false to stop. An unknown name makes source_paths throw, whereas
 * the yes-or-no questions answer false and the readers give nothing. Paths the user includes
 * bypass the table and are read as source "custom".
 */
#include "sources/catalogue.hpp"

#include <algorithm>
#include <filesystem>

#include "paths/file_listing.hpp"
#include "paths/home_tilde.hpp"
#include "paths/path_join.hpp"
#include "sources/jsonl_adapters.hpp"

namespace wendlow::sources {

bool is_builtin_source(std::string_view name) { return find_builtin_source(name) != nullptr; }

bool profile_may_hide_builtin(std::string_view name) {
    const BuiltinSource* source = find_builtin_source(name);
    // profile_may_hide compares addresses within the table, so it must be given the row itself, as
    // found here, and not a copy.
    return source != nullptr && profile_may_hide(*source);
}

const std::set<std::string>& reserved_source_names() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. "custom" is added by hand because it has no row.
    static const std::set<std::string> names = [] {
        std::set<std::string> all(SOURCE_NAMES.begin(), SOURCE_NAMES.end());
        all.emplace("custom");
        return all;
    }();
    return names;
}

std::vector<std::string> source_paths(const std::string& source, const std::optional<std::string>& home,
                                      const std::optional<paths::Environment>& environ,
                                      paths::PathStyle style) {
    // The fifth argument is what selects the other overload; without it this function would call
    // itself without end.
    return source_paths(source, home, environ, style, {});
}

std::vector<std::string> source_paths(const std::string& source, const std::optional<std::string>& home,
                                      const std::optional<paths::Environment>& environ,
                                      paths::PathStyle style, const std::vector<std::string>& project_dirs) {
    const BuiltinSource* builtin = find_builtin_source(source);
    if (builtin == nullptr) throw UnknownSourceError("Unknown source: " + source);
    return builtin_source_paths(*builtin, home, environ, style, project_dirs);
}

std::vector<std::string> builtin_source_paths(const BuiltinSource& source,
                                              const std::optional<std::string>& home,
                                              const std::optional<paths::Environment>& environ,
                                              paths::PathStyle style,
                                              const std::vector<std::string>& project_dirs) {
    // The two defaults are independent: with a home given but no environment, the process's
    // variables still apply, so one such as CODEX_HOME can lead outside that home.
    Roots roots = resolve_roots(home ? *home : paths::user_home_dir(),
                                environ ? *environ : paths::process_environment(), style);
    // Must be set before the lister runs, since listers receive nothing but the roots and the
    // style.
    roots.project_dirs = project_dirs;
    return source.list(roots, style);
}

std::optional<std::string> unreadable_store_note(const BuiltinSource& source, const std::string& home) {
    if (source.unreadable_note == nullptr) return std::nullopt;
    const paths::PathStyle style = paths::host_path_style();
    return source.unreadable_note(resolve_roots(home, paths::process_environment(), style), style);
}

bool looks_in_project_folders(std::string_view source) {
    const BuiltinSource* builtin = find_builtin_source(source);
    return builtin != nullptr && builtin->looks_in_project_folders;
}

std::vector<SourceDescription> describe_sources(const std::optional<std::string>& home,
                                                const std::vector<std::string>& project_dirs) {
    std::vector<SourceDescription> out;
    for (const BuiltinSource& source : BUILTIN_SOURCES) {
        auto files = builtin_source_paths(source, home, std::nullopt, paths::host_path_style(), project_dirs);
        // The count covers the whole listing while the examples stop at five: 12 files give files
        // = 12 and 5 examples.
        SourceDescription description{std::string(source.name), static_cast<std::int64_t>(files.size()), {}};
        for (std::size_t i = 0; i < files.size() && i < 5; ++i) description.examples.push_back(files[i]);
        out.push_back(std::move(description));
    }
    return out;
}

void iter_path_messages(const std::string& source, const std::string& path, const models::MessageSink& sink) {
    // An unknown name is passed over silently here, unlike in source_paths.
    if (const BuiltinSource* builtin = find_builtin_source(source)) builtin->read(source, path, sink);
}

ResumableReader builtin_resumable_reader(const std::string& source) {
    const BuiltinSource* builtin = find_builtin_source(source);
    // The empty result tells the caller to read the file whole, so it has to be tested before it
    // is called.
    if (builtin == nullptr || builtin->read_from == nullptr) return {};
    // Capturing the bare pointer is enough because the rows live as long as the program, so the
    // reader may outlive this call and the caller's `source` string.
    return [builtin](const std::string& path, const ReadResume& from, const models::MessageSink& sink) {
        return builtin->read_from(std::string(builtin->name), path, from, sink);
    };
}

void iter_messages(const std::string& source, const models::MessageSink& sink,
                   const std::optional<std::string>& home, std::optional<std::int64_t> limit_files) {
    auto files = source_paths(source, home);
    // A limit of 0 leaves no files; a negative one, or one not below the number of files, leaves
    // the list as it is.
    if (limit_files && *limit_files >= 0 && static_cast<std::size_t>(*limit_files) < files.size()) {
        files.resize(static_cast<std::size_t>(*limit_files));
    }
    bool stopped = false;
    // A reader returns nothing, so the sink's refusal is noted here; without the flag, the loop
    // below would go on to the next file after the sink had asked to stop.
    const models::MessageSink tracking = [&](models::ThreadMessage&& message) {
        stopped = !sink(std::move(message));
        return !stopped;
    };
    for (const auto& file : files) {
        iter_path_messages(source, file, tracking);
        if (stopped) return;
    }
}

std::vector<std::string> custom_jsonl_paths(const std::vector<std::string>& given) {
    std::vector<std::string> out;
    for (const auto& raw : given) {
        const std::string path = paths::expand_user(raw);
        std::error_code ec;
        // The error-code form reports failure without throwing a filesystem error, so one
        // unreadable path does not end the listing. Symbolic links are followed.
        const auto status = std::filesystem::status(path, ec);
        if (ec) continue;
        if (std::filesystem::is_directory(status)) {
            auto files = paths::list_jsonl_below(path);
            out.insert(out.end(), files.begin(), files.end());
        } else if (std::filesystem::is_regular_file(status)) {
            // A file named directly is taken whatever its extension; the *.jsonl choice applies to
            // folders.
            out.push_back(paths::normalize_path_text(path));
        }
    }
    return out;
}

std::vector<std::string> included_folders(const std::vector<std::string>& given) {
    std::vector<std::string> out;
    for (const auto& raw : given) {
        const std::string path = paths::expand_user(raw);
        std::error_code ec;
        // On an error is_directory returns false, so a missing or unreadable path is left out just
        // as a plain file is.
        if (std::filesystem::is_directory(path, ec)) out.push_back(paths::normalize_path_text(path));
    }
    return out;
}

void iter_custom_messages(const std::vector<std::string>& given, const models::MessageSink& sink) {
    bool stopped = false;
    const models::MessageSink tracking = [&](models::ThreadMessage&& message) {
        stopped = !sink(std::move(message));
        return !stopped;
    };
    for (const auto& file : custom_jsonl_paths(given)) {
        // The name matches the one reserved_source_names adds, which keeps a profile from being
        // added under it.
        sources::custom_jsonl_messages(file, "custom", tracking);
        if (stopped) return;
    }
}

}  // namespace wendlow::sources
