// The doctor's pure parts: per-source health from a reader, and the freshness
// comparison between the files found and the files the index recorded.

#include "cli/doctor_report.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "models/message_sink.hpp"

namespace {

using wendlow::cli::SourceHealth;
using wendlow::store::IndexedFile;
using wendlow::testing::TempDir;
namespace cli = wendlow::cli;

SourceHealth entry(const std::string& source, std::vector<std::pair<std::string, std::int64_t>> files) {
    SourceHealth health;
    health.source = source;
    for (auto& [path, size] : files) health.fingerprints.push_back({source, path, 100, size});
    return health;
}

TEST(DoctorFreshness, TwelveChangedFilesKeepTenSamples) {
    std::vector<std::pair<std::string, std::int64_t>> files;
    std::vector<IndexedFile> indexed;
    for (int i = 0; i < 12; ++i) {
        files.push_back({"/f" + std::to_string(i), 10});
        indexed.push_back({"codex", "/f" + std::to_string(i), 100, 11});
    }
    auto freshness = cli::index_freshness_report({entry("codex", files)}, indexed);
    EXPECT_EQ(freshness.stale_files, 12);
    EXPECT_EQ(freshness.missing_files, 0);
    EXPECT_EQ(freshness.samples.size(), 10u);
    EXPECT_EQ(freshness.samples[9].path, "/f9");
    EXPECT_EQ(freshness.status, "stale");
    EXPECT_EQ(freshness.action, "run: wendlow refresh");
}

TEST(DoctorFreshness, MissingChangedAndDeletedInOrder) {
    // The same key twice keeps its first place and its last fingerprint.
    auto a = entry("claude", {{"/a", 5}, {"/b", 5}, {"/a", 6}});
    auto b = entry("custom-profile", {{"/c", 1}});
    const std::vector<IndexedFile> indexed = {
        {"custom", "/inc.jsonl", 1, 1},  // --include files are never expected
        {"claude", "/a", 100, 6},
        {"claude", "/b", 0, 0},   // absent numbers read as 0
        {"codex", "/c", 100, 1},  // same path, other source
    };
    auto freshness = cli::index_freshness_report({a, b}, indexed);
    EXPECT_EQ(freshness.missing_files, 1);
    EXPECT_EQ(freshness.stale_files, 1);
    EXPECT_EQ(freshness.deleted_files, 2);
    std::vector<std::string> samples;
    for (const auto& s : freshness.samples) samples.push_back(s.source + " " + s.path + " " + s.reason);
    EXPECT_EQ(samples, (std::vector<std::string>{"claude /b changed", "custom-profile /c not indexed",
                                                 "custom /inc.jsonl missing source file",
                                                 "codex /c missing source file"}));
    auto fresh = cli::index_freshness_report({entry("claude", {{"/a", 6}})}, {{"claude", "/a", 100, 6}});
    EXPECT_EQ(fresh.status, "fresh");
    EXPECT_EQ(fresh.action, "");
}

TEST(DoctorFreshness, FilesThatAreGoneAreAdvisedAPrune) {
    // A plain refresh never removes an indexed file that is gone, so the
    // advice names --prune when one is; a file that exists but that no source
    // lists any more (an --include file) leaves the plain advice.
    TempDir dir;
    const std::string present = dir.write("included.jsonl", "{}");
    const std::string gone = dir.path("deleted.jsonl");
    auto still_there = cli::index_freshness_report({}, {{"custom", present, 1, 2}});
    EXPECT_EQ(still_there.deleted_files, 1);
    EXPECT_EQ(still_there.action, "run: wendlow refresh");
    auto deleted = cli::index_freshness_report({}, {{"custom", present, 1, 2}, {"claude", gone, 1, 2}});
    EXPECT_EQ(deleted.deleted_files, 2);
    EXPECT_EQ(deleted.action, "run: wendlow refresh --prune");
}

TEST(DoctorSourceHealth, ExaminedReadAndFailedFiles) {
    TempDir dir;
    const std::string good = dir.write("good.jsonl", "12345");
    const std::string empty = dir.write("empty.jsonl");
    const std::string broken = dir.write("broken.jsonl", "x");
    const std::string missing = dir.path("missing.jsonl");
    int reads = 0;
    auto reader = [&](const std::string& path, const wendlow::models::MessageSink& sink) {
        ++reads;
        if (path == broken) throw wendlow::models::ReadError(path + ": cannot read");
        if (path == good) {
            // Only the first message is asked for.
            EXPECT_FALSE(sink(wendlow::models::ThreadMessage{}));
        }
    };
    auto health = cli::check_source("codex", {good, empty, broken, missing}, reader);
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(health.paths, 4);
    EXPECT_EQ(health.readable_paths, 3);
    EXPECT_EQ(health.paths_with_messages, 1);
    EXPECT_EQ(health.status, "degraded");
    ASSERT_EQ(health.errors.size(), 2u);
    EXPECT_EQ(health.errors[0].path, broken);
    EXPECT_EQ(health.errors[0].error, broken + ": cannot read");
    EXPECT_EQ(health.errors[1].error, "No such file or directory");
    ASSERT_EQ(health.fingerprints.size(), 3u);
    EXPECT_EQ(health.fingerprints[0].size, 5);

    auto ok = cli::check_source("codex", {good}, reader);
    EXPECT_EQ(ok.status, "ok");
}

}  // namespace
