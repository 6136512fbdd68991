// `sources`: lists every built-in source and custom profile with the files
// found for it, and adds or removes custom profiles. Every message goes to
// standard output except the strict loader's, which the loader prints.

#include "cli/sources.hpp"

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/indexed_stores.hpp"
#include "cli/profiles_for_command.hpp"
#include "json/json.hpp"
#include "paths/locations.hpp"
#include "present/resume_command.hpp"
#include "profiles/source_profile.hpp"
#include "refresh/purge.hpp"
#include "sources/catalogue.hpp"
#include "sources/registry.hpp"
#include "sqlite/connection.hpp"
#include "store/thread_store.hpp"

namespace wendlow::cli {

namespace {

using json::Json;
using profiles::ProfileMap;
using profiles::SourceProfile;

constexpr std::size_t EXAMPLE_COUNT = 5;

// One listing row; `format` is present for profiles only.
struct SourceRow {
    std::string source;
    std::string kind;
    std::optional<std::string> format;
    std::int64_t paths = 0;
    std::vector<std::string> examples;
    std::optional<std::string> note;  // a profile that hides a built-in source says so
};

std::vector<std::string> first_examples(const std::vector<std::string>& files) {
    std::size_t count = std::min(files.size(), EXAMPLE_COUNT);
    return {files.begin(), files.begin() + static_cast<std::ptrdiff_t>(count)};
}

std::vector<SourceRow> listing_rows(const ProfileMap& profiles, const std::string& home,
                                    const std::vector<std::string>& project_dirs) {
    std::vector<SourceRow> rows;
    std::optional<std::string> home_dir;
    if (!home.empty()) home_dir = home;
    for (sources::SourceDescription& described : sources::describe_sources(home_dir, project_dirs))
        rows.push_back({std::move(described.name), "builtin", std::nullopt, described.files,
                        std::move(described.examples), std::nullopt});
    for (const auto& [name, profile] : profiles) {
        std::vector<std::string> files = sources::profile_source(name, profile).list_files();
        std::optional<std::string> note;
        if (sources::profile_may_hide_builtin(name)) note = hidden_builtin_note(name);
        rows.push_back({name, "custom", profile.format, static_cast<std::int64_t>(files.size()),
                        first_examples(files), std::move(note)});
    }
    return rows;
}

Json row_json(const SourceRow& row) {
    Json object = Json::object();
    object.set("source", Json::string(row.source));
    object.set("kind", Json::string(row.kind));
    if (row.format) object.set("format", Json::string(*row.format));
    object.set("paths", Json::integer(row.paths));
    Json examples = Json::array();
    for (const std::string& path : row.examples) examples.push(Json::string(path));
    object.set("examples", std::move(examples));
    if (row.note) object.set("note", Json::string(*row.note));
    return object;
}

Json rows_json(const std::vector<SourceRow>& rows) {
    Json list = Json::array();
    for (const SourceRow& row : rows) list.push(row_json(row));
    return list;
}

void print_rows(const std::vector<SourceRow>& rows, bool json) {
    if (json) {
        std::cout << json::to_json_line(rows_json(rows)) << '\n';
        return;
    }
    std::string out;
    for (const SourceRow& row : rows) {
        out += row.source + ": " + std::to_string(row.paths) + " path(s) [" + row.kind + "]\n";
        for (const std::string& path : row.examples) out += "  " + path + "\n";
        if (row.note) out += "  note: " + *row.note + "\n";
    }
    std::cout << out;
}

// Writes the whole set; on failure prints why and answers false.
bool save_or_report(const ProfileMap& profiles, const std::string& config_path) {
    try {
        profiles::save_profiles(profiles, config_path);
        return true;
    } catch (const std::filesystem::filesystem_error& error) {
        std::string reason = error.code().message();
        std::cout << "Could not save source profiles: " << error.path1().string() << ": " << reason << '\n';
    } catch (const std::exception& error) {
        std::cout << "Could not save source profiles: " << error.what() << '\n';
    }
    return false;
}

int add_profile(ProfileMap& profiles, const CliArgs& args) {
    try {
        profiles::validate_source_name(args.profile.name, sources::reserved_source_names());
        present::validate_resume_template(args.profile.resume_template);
    } catch (const profiles::InvalidValueError& error) {
        std::cout << error.what() << '\n';
        return 1;
    }
    profiles.insert_or_assign(args.profile.name, args.profile);
    if (!save_or_report(profiles, args.config)) return 1;
    std::cout << "Saved source profile: " << args.profile.name << '\n';
    return 0;
}

// The messages of `name` taken out of the index at `db`; 0 when there is no
// index yet (none is made for this).
std::int64_t purge_from_index(const std::string& name, const std::string& db) {
    std::error_code error;
    if (!std::filesystem::exists(db, error)) return 0;
    store::ThreadStore store(db);
    return refresh::purge_source(store, name);
}

// With --purge the index is emptied of the source before the profile goes,
// so a failing index leaves the profile in place to try again. A name that
// is no profile any more (removed without --purge, or "custom", the source
// of --include files) can still be purged when the index holds it.
int remove_profile(ProfileMap& profiles, const CliArgs& args) {
    const std::string& name = args.profile.name;
    const bool is_profile = profiles.count(name) != 0;
    std::int64_t purged = 0;
    if (args.purge && !sources::is_builtin_source(name)) {
        try {
            purged = purge_from_index(name, args.db);
        } catch (const sqlite::DatabaseError& error) {
            std::cerr << "Could not update index database " << paths::normalize_user_path(args.db) << ": "
                      << error.what() << '\n';
            return 1;
        }
    }
    const std::string purged_line = "Removed " + std::to_string(purged) + " message(s) of " + name +
                                    " from " + paths::normalize_user_path(args.db) + "\n";
    if (!is_profile) {
        if (purged > 0) {
            std::cout << purged_line;
            return 0;
        }
        std::cout << "No custom source profile found: " << name << '\n';
        return 1;
    }
    profiles.erase(name);
    if (!save_or_report(profiles, args.config)) return 1;
    std::cout << "Removed source profile: " << name << '\n';
    if (args.purge) std::cout << purged_line;
    return 0;
}

}  // namespace

std::string hidden_builtin_note(const std::string& name) {
    return "this profile hides the built-in source " + name +
           "; to read both, give the profile another name in the profile file, or remove it (wendlow sources "
           "remove " +
           name + ") and add it again under another name";
}

json::Json source_listing_json(const ProfileMap& profiles, const std::string& home, const std::string& db) {
    return rows_json(listing_rows(profiles, home, indexed_stores(db).project_dirs));
}

int cmd_sources(const CliArgs& args) {
    std::optional<ProfileMap> profiles = load_profiles_for_cli(args.config);
    if (!profiles) return 1;
    if (args.sources_command == "add") return add_profile(*profiles, args);
    if (args.sources_command == "remove") return remove_profile(*profiles, args);
    // The project folders whose stores a refresh found count, as they do there.
    print_rows(listing_rows(*profiles, args.home, indexed_stores(args.db).project_dirs), args.json);
    return 0;
}

}  // namespace wendlow::cli
