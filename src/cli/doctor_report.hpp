#pragma once
// The doctor's health computation: for each source, whether its transcript
// files can be found, examined and read; for the index, what it holds and
// whether it still matches those files. Nothing here creates or writes the
// index: it is looked at through a read-only connection, and only when
// something already exists at its path.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/indexed_stores.hpp"
#include "json/json.hpp"
#include "models/message_sink.hpp"
#include "profiles/source_profile.hpp"
#include "sources/registry.hpp"
#include "store/index_queries.hpp"

namespace wendlow::cli {

struct PathFingerprint {
    std::string source;
    std::string path;
    std::int64_t mtime_ns = 0;
    std::int64_t size = 0;
};

struct PathFailure {
    std::string path;
    std::string error;
};

inline constexpr std::size_t MAX_LISTED_ERRORS = 5;
inline constexpr std::size_t MAX_FRESHNESS_SAMPLES = 10;
inline constexpr std::size_t MAX_TEXT_SAMPLES = 5;

struct SourceHealth {
    std::string source;
    std::optional<std::string> kind;  // "custom" for profiles, absent for built-in sources
    std::int64_t paths = 0;
    std::int64_t readable_paths = 0;
    std::int64_t paths_with_messages = 0;
    std::vector<PathFailure> errors;  // the first MAX_LISTED_ERRORS failures
    std::string status = "ok";        // "ok" or "degraded"
    // A profile that hides a built-in source says so; so does a built-in
    // source whose agent keeps a store that cannot be read.
    std::optional<std::string> note;
    // Internal, never printed: one per readable file, in file order.
    std::vector<PathFingerprint> fingerprints;
};

struct FreshnessSample {
    std::string source;
    std::string path;
    std::string reason;
};

struct IndexFreshness {
    std::string status = "fresh";
    std::int64_t missing_files = 0;
    std::int64_t stale_files = 0;
    std::int64_t deleted_files = 0;
    std::string action;
    std::vector<FreshnessSample> samples;  // at most MAX_FRESHNESS_SAMPLES
};

struct IndexReadiness {
    std::string db;
    bool exists = false;
    std::string status = "not_ready";
    std::int64_t messages = 0;
    std::vector<store::SourceCountRow> sources;
    std::vector<std::string> missing_indexed_sources;
    IndexFreshness freshness;
    std::string action = "run: wendlow start";
    std::string error;
};

// The health of one source over its listed files: each file is examined
// (size and modification time, following links) and read up to its first
// message. Every failure is counted; the first five are kept.
SourceHealth check_source(const std::string& source, const std::vector<std::string>& files,
                          const sources::FileReader& reader);

// Every built-in source (discovered under `home`) in catalogue order, then
// every profile in name order, marked with kind "custom".
// The stores the index remembers (indexed_stores.hpp) are looked at too: the
// project folders by the sources that look inside projects, and the files
// once given with --include as the source "custom".
std::vector<SourceHealth> source_health_report(const std::string& home, const profiles::ProfileMap& profiles,
                                               const IndexedStores& remembered = {});

// Compares the files the sources list now with the files the index recorded.
IndexFreshness index_freshness_report(const std::vector<SourceHealth>& report,
                                      const std::vector<store::IndexedFile>& indexed);

// Looks at the index read-only. A missing index gives the defaults; one that
// cannot be opened or queried gives status "error" with the database's message.
IndexReadiness index_readiness_report(const std::string& db_path, const std::vector<SourceHealth>& report);

// The entries as printed: everything but the fingerprints.
json::Json public_source_report(const std::vector<SourceHealth>& report);
json::Json readiness_to_json(const IndexReadiness& readiness);

// The whole report as one object: `sources` (without fingerprints), `index`
// and `ready` (true only for the index status "ready").
json::Json doctor_json(const std::vector<SourceHealth>& report, const IndexReadiness& index);

}  // namespace wendlow::cli
