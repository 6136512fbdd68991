/*
 * Compares what the agents' stores hold on disk with what the index holds. A source report comes
 * first: it lists each source's files, takes their fingerprints and tries to read one message from
 * each. The readiness report needs that result, because it opens the index read-only and sets the
 * index's file records and message counts against it. File and database errors that are caught on
 * the way become part of the reports, so one bad file does not hide the others. The last functions
 * turn both reports into a single JSON document.
 */
#include "cli/doctor_report.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

#include "cli/sources.hpp"
#include "paths/file_fingerprint.hpp"
#include "sources/catalogue.hpp"
#include "sources/registry.hpp"
#include "sqlite/connection.hpp"
#include "sqlite/readonly.hpp"
#include "store/index_queries.hpp"

namespace wendlow::cli {

using json::Json;

namespace {

using FileKey = std::pair<std::string, std::string>;  // (source, path)

// The counter goes up for each failure while the list stops at MAX_LISTED_ERRORS. The verdict must
// therefore rest on the counter and not on the length of the list.
void record_failure(SourceHealth& health, std::int64_t& failures, std::string path, std::string error) {
    ++failures;
    if (health.errors.size() < MAX_LISTED_ERRORS)
        health.errors.push_back({std::move(path), std::move(error)});
}

// Only the samples are capped; the callers count separately, so the totals stay exact. Missing and
// changed files are added before deleted ones and can use up the room.
void add_sample(IndexFreshness& freshness, const std::string& source, const std::string& path,
                const char* reason) {
    if (freshness.samples.size() < MAX_FRESHNESS_SAMPLES) freshness.samples.push_back({source, path, reason});
}

}  // namespace

// Tests each file in two steps, fingerprint and then read. With three files, one that has no
// fingerprint, one whose reader throws and one that yields a message, the result is paths 3,
// readable_paths 2, paths_with_messages 1 and status "degraded".
SourceHealth check_source(const std::string& source, const std::vector<std::string>& files,
                          const sources::FileReader& reader) {
    SourceHealth health;
    health.source = source;
    health.paths = static_cast<std::int64_t>(files.size());
    std::int64_t failures = 0;
    for (const auto& path : files) {
        paths::FileFingerprint fingerprint;
        try {
            fingerprint = paths::file_fingerprint(path);
        } catch (const std::filesystem::filesystem_error& e) {
            record_failure(health, failures, path, e.code().message());
            continue;
        }
        ++health.readable_paths;
        // Stored before the read is tried, so a file whose reader fails still takes part in the
        // freshness check and is not taken for a deleted one.
        health.fingerprints.push_back({source, path, fingerprint.mtime_ns, fingerprint.size});
        bool got_message = false;
        try {
            reader(path, [&](models::ThreadMessage&&) {
                got_message = true;
                return false;  // the first message answers the question
            });
        } catch (const std::exception& e) {
            // The `continue` also skips the count below, so a file whose reader throws does not
            // count as having messages, even if one had already arrived.
            record_failure(health, failures, path, e.what());
            continue;
        }
        if (got_message) ++health.paths_with_messages;
    }
    // A source without files is "ok", since 0 equals 0, and files that hold no message do not
    // lower the status either.
    health.status = failures == 0 && health.readable_paths == health.paths ? "ok" : "degraded";
    return health;
}

// Entries come in the order built-in, included files, profiles, and the samples and missing
// sources of the index report follow it. Built-in entries leave `kind` unset, which is how the
// JSON tells them apart.
std::vector<SourceHealth> source_health_report(const std::string& home, const profiles::ProfileMap& profiles,
                                               const IndexedStores& remembered) {
    std::vector<SourceHealth> report;
    for (const sources::BuiltinSource& builtin : sources::BUILTIN_SOURCES) {
        // A built-in source hidden by a profile is not read; the profile's
        // entry below says so.
        if (sources::profile_may_hide(builtin) && profiles.contains(std::string(builtin.name))) continue;
        const sources::ResolvedSource source =
            sources::builtin_source(builtin, home, remembered.project_dirs);
        SourceHealth health = check_source(source.name, source.list_files(), source.read_file);
        // Set after the check, so the note explains but does not change the status.
        health.note = sources::unreadable_store_note(builtin, home);
        report.push_back(std::move(health));
    }
    // A plain refresh reads them again when they change (refresh_store); the
    // ones that are gone are the index's to report, as missing.
    const sources::ResolvedSource included = sources::include_source(remembered.included_files);
    // With no files there is no entry at all, whereas a built-in source or a profile without files
    // is still listed with 0 paths.
    if (const std::vector<std::string> files = included.list_files(); !files.empty()) {
        SourceHealth health = check_source(included.name, files, included.read_file);
        health.kind = "custom";
        report.push_back(std::move(health));
    }
    // Every profile is listed, also one written by hand under a built-in name.
    for (const auto& [name, profile] : profiles) {
        const sources::ResolvedSource source = sources::profile_source(name, profile);
        SourceHealth health = check_source(name, source.list_files(), source.read_file);
        health.kind = "custom";
        // The note tells the user that the profile's name may keep a built-in source from being
        // read.
        if (sources::profile_may_hide_builtin(name)) health.note = hidden_builtin_note(name);
        report.push_back(std::move(health));
    }
    return report;
}

// Compares in both directions: files on disk against the index, then index rows against the disk.
// With a, b (changed) and c on disk and a, b and d indexed, it counts c as missing, b as stale and
// d as deleted. The maps hold pointers into both arguments, which must stay unchanged meanwhile.
IndexFreshness index_freshness_report(const std::vector<SourceHealth>& report,
                                      const std::vector<store::IndexedFile>& indexed) {
    // A key listed twice keeps its first position and its last fingerprint.
    std::vector<FileKey> expected_order;
    // The map is sorted by key, so the separate order list is what lets the samples follow the
    // report.
    std::map<FileKey, const PathFingerprint*> expected;
    for (const auto& entry : report) {
        for (const auto& fingerprint : entry.fingerprints) {
            FileKey key{fingerprint.source, fingerprint.path};
            // try_emplace copies the key because it is passed as an lvalue, so moving it into the
            // order list afterwards is sound.
            auto [it, inserted] = expected.try_emplace(key, &fingerprint);
            if (inserted) {
                expected_order.push_back(std::move(key));
            } else {
                it->second = &fingerprint;
            }
        }
    }
    std::map<FileKey, const store::IndexedFile*> indexed_by_key;
    for (const auto& row : indexed) indexed_by_key[{row.source, row.path}] = &row;

    IndexFreshness freshness;
    for (const auto& key : expected_order) {
        const PathFingerprint& fingerprint = *expected.at(key);
        auto it = indexed_by_key.find(key);
        if (it == indexed_by_key.end()) {
            ++freshness.missing_files;
            add_sample(freshness, key.first, key.second, "not indexed");
        } else if (it->second->mtime_ns != fingerprint.mtime_ns || it->second->size != fingerprint.size) {
            ++freshness.stale_files;
            add_sample(freshness, key.first, key.second, "changed");
        }
    }
    // A plain refresh keeps what the index holds of files that are gone;
    // only --prune removes it, so that is the advice when such files exist.
    bool files_gone = false;
    for (const auto& row : indexed) {
        // "Deleted" means that the report has no fingerprint for the row. That also covers a file
        // that is still there but could not be fingerprinted, or whose source no longer lists it;
        // file_is_gone tells these apart for the advice.
        if (expected.count({row.source, row.path}) != 0) continue;
        ++freshness.deleted_files;
        add_sample(freshness, row.source, row.path, "missing source file");
        files_gone = files_gone || paths::file_is_gone(row.path);
    }
    if (freshness.missing_files > 0 || freshness.stale_files > 0 || freshness.deleted_files > 0) {
        freshness.status = "stale";
        freshness.action = files_gone ? "run: wendlow refresh --prune" : "run: wendlow refresh";
    }
    return freshness;
}

// Fills in the figures first and decides the verdict last. The early returns leave status and
// action at the defaults of IndexReadiness.
IndexReadiness index_readiness_report(const std::string& db_path, const std::vector<SourceHealth>& report) {
    IndexReadiness readiness;
    readiness.db = db_path;
    std::error_code ec;
    // If the check itself fails, the index counts as absent; the error code form keeps that
    // failure from throwing.
    readiness.exists = std::filesystem::exists(db_path, ec) && !ec;
    if (!readiness.exists) return readiness;

    try {
        sqlite::Database db = sqlite::connect_sqlite_readonly(db_path);
        std::vector<std::string> tables = sqlite::table_names(db);
        auto has_table = [&](const char* name) {
            return std::find(tables.begin(), tables.end(), name) != tables.end();
        };
        // A database without this table is reported as existing, with default figures and no
        // freshness check.
        if (!has_table("messages")) return readiness;

        std::vector<store::SourceCountRow> counts = store::indexed_source_counts(db);
        std::int64_t total = 0;
        for (const auto& count : counts) total += count.messages;

        std::vector<std::string> missing;
        for (const auto& entry : report) {
            // A source with nothing to read on disk has nothing to index, so its absence from the
            // index is not reported.
            if (entry.paths_with_messages <= 0) continue;
            bool indexed = std::any_of(counts.begin(), counts.end(), [&](const store::SourceCountRow& c) {
                return c.source == entry.source;
            });
            if (!indexed) missing.push_back(entry.source);
        }
        std::vector<store::IndexedFile> files;
        // Without this table the list stays empty, and each fingerprinted file then counts as not
        // indexed.
        if (has_table("indexed_files")) files = store::indexed_file_records(db);

        readiness.freshness = index_freshness_report(report, files);
        readiness.messages = total;
        readiness.sources = std::move(counts);
        readiness.missing_indexed_sources = std::move(missing);
    } catch (const sqlite::DatabaseError& e) {
        // Starts from a new object so that no figures from before the error are reported beside
        // it; only the path and `exists` carry over. Exceptions of other types pass through to the
        // caller.
        IndexReadiness failed;
        failed.db = readiness.db;
        failed.exists = readiness.exists;
        failed.status = "error";
        failed.error = e.what();
        return failed;
    }
    // The order matters: an index with 0 messages is "not_ready" even if sources are missing too,
    // and 500 messages with one source missing are "partial". Freshness has no say, so an index
    // with stale files can still be "ready".
    if (readiness.messages == 0) {
        readiness.status = "not_ready";
        readiness.action = "run: wendlow start";
    } else if (!readiness.missing_indexed_sources.empty()) {
        readiness.status = "partial";
        readiness.action = "run: wendlow start";
    } else {
        readiness.status = "ready";
        readiness.action = "";
    }
    return readiness;
}

// Fingerprints stay out of the JSON. `kind` and `note` appear only when set, while `errors` is
// present even when empty.
Json public_source_report(const std::vector<SourceHealth>& report) {
    Json entries = Json::array();
    for (const auto& entry : report) {
        Json item = Json::object();
        item.set("source", Json::string(entry.source));
        if (entry.kind) item.set("kind", Json::string(*entry.kind));
        item.set("paths", Json::integer(entry.paths));
        item.set("readable_paths", Json::integer(entry.readable_paths));
        item.set("paths_with_messages", Json::integer(entry.paths_with_messages));
        Json errors = Json::array();
        for (const auto& failure : entry.errors) {
            Json error = Json::object();
            error.set("path", Json::string(failure.path));
            error.set("error", Json::string(failure.error));
            errors.push(std::move(error));
        }
        item.set("errors", std::move(errors));
        item.set("status", Json::string(entry.status));
        if (entry.note) item.set("note", Json::string(*entry.note));
        entries.push(std::move(item));
    }
    return entries;
}

// All collected samples go out here, without the shorter limit of the text report. An empty action
// or error is written as an empty string, so readers can rely on the keys being there.
Json readiness_to_json(const IndexReadiness& readiness) {
    Json sources = Json::array();
    for (const auto& count : readiness.sources) {
        Json item = Json::object();
        item.set("source", Json::string(count.source));
        item.set("messages", Json::integer(count.messages));
        item.set("threads", Json::integer(count.threads));
        sources.push(std::move(item));
    }
    Json missing = Json::array();
    for (const auto& name : readiness.missing_indexed_sources) missing.push(Json::string(name));
    Json samples = Json::array();
    for (const auto& sample : readiness.freshness.samples) {
        Json item = Json::object();
        item.set("source", Json::string(sample.source));
        item.set("path", Json::string(sample.path));
        item.set("reason", Json::string(sample.reason));
        samples.push(std::move(item));
    }
    Json freshness = Json::object();
    freshness.set("status", Json::string(readiness.freshness.status));
    freshness.set("missing_files", Json::integer(readiness.freshness.missing_files));
    freshness.set("stale_files", Json::integer(readiness.freshness.stale_files));
    freshness.set("deleted_files", Json::integer(readiness.freshness.deleted_files));
    freshness.set("action", Json::string(readiness.freshness.action));
    freshness.set("samples", std::move(samples));

    Json out = Json::object();
    out.set("db", Json::string(readiness.db));
    out.set("exists", Json::boolean_value(readiness.exists));
    out.set("status", Json::string(readiness.status));
    out.set("messages", Json::integer(readiness.messages));
    out.set("sources", std::move(sources));
    out.set("missing_indexed_sources", std::move(missing));
    out.set("freshness", std::move(freshness));
    out.set("action", Json::string(readiness.action));
    out.set("error", Json::string(readiness.error));
    return out;
}

json::Json doctor_json(const std::vector<SourceHealth>& report, const IndexReadiness& index) {
    json::Json document = json::Json::object();
    document.set("sources", public_source_report(report));
    document.set("index", readiness_to_json(index));
    // True for the status "ready" alone: "partial" and "error" both give false, and stale files do
    // not affect it.
    document.set("ready", json::Json::boolean_value(index.status == "ready"));
    return document;
}

}  // namespace wendlow::cli
