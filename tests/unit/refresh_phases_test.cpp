// What a refresh run tells its observer: the phases in order, a record at a
// time, and ticks while the database works inside one long statement.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "refresh/database_ticks.hpp"
#include "refresh/pipeline.hpp"
#include "refresh/reset_index.hpp"
#include "store/thread_store.hpp"

namespace {

using wendlow::refresh::RefreshObserver;
using wendlow::refresh::RefreshPhase;
using wendlow::store::ThreadStore;
using wendlow::testing::TempDir;

// One JSONL file of `rows` custom rows.
std::string write_rows(const TempDir& dir, const std::string& name, int rows) {
    std::string text;
    for (int i = 0; i < rows; ++i)
        text += R"({"sessionId": "s", "role": "user", "content": "word )" + std::to_string(i) + "\"}\n";
    return dir.write(name, text);
}

TEST(RefreshObserver, PhasesRecordsAndTicksOfARun) {
    TempDir dir;
    const std::string file = write_rows(dir, "a.jsonl", 3000);
    ThreadStore store(dir.path("index.sqlite"));
    std::vector<RefreshPhase> phases;
    int records = 0, ticks = 0;
    RefreshObserver observer;
    observer.phase_started = [&](RefreshPhase phase) { phases.push_back(phase); };
    observer.record_read = [&] { ++records; };
    observer.tick = [&] { ++ticks; };

    const auto report =
        wendlow::refresh::refresh_store(store, {}, {}, dir.path("home"), std::nullopt,
                                        wendlow::refresh::Force::No, std::nullopt, {file}, &observer);
    EXPECT_EQ(report.added, 3000);
    EXPECT_EQ(records, 3000);
    // A first fill leaves the full-text index stale: it is rebuilt, then merged.
    EXPECT_EQ(phases, (std::vector<RefreshPhase>{RefreshPhase::Reading, RefreshPhase::Rebuilding,
                                                 RefreshPhase::Merging, RefreshPhase::Committing,
                                                 RefreshPhase::Done}));
    EXPECT_GT(ticks, 0);

    // --reset names its phase and ticks through its statements too; inside
    // the run's transaction, before the run reads into the emptied index.
    phases.clear();
    ticks = 0;
    wendlow::refresh::reset_index(store, &observer);
    EXPECT_EQ(phases, (std::vector<RefreshPhase>{RefreshPhase::Resetting, RefreshPhase::Reading}));
    EXPECT_EQ(store.message_count(), 0);
    store.rollback();
    EXPECT_EQ(store.message_count(), 3000);
    phases.clear();
    const auto again = wendlow::refresh::refresh_store(
        store, {}, {}, dir.path("home"), std::nullopt, wendlow::refresh::Force::No, std::nullopt, {file},
        &observer, {}, wendlow::refresh::Prune::No, wendlow::refresh::Reset::Yes);
    EXPECT_EQ(again.added, 3000);
    EXPECT_EQ(phases.front(), RefreshPhase::Resetting);
    EXPECT_EQ(phases.back(), RefreshPhase::Done);
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(store.message_count(), 3000);
}

TEST(DatabaseTicks, CallsBackDuringOneLongStatementAndStopsAfterwards) {
    TempDir dir;
    ThreadStore store(dir.path("index.sqlite"));
    int ticks = 0;
    const std::function<void()> tick = [&] { ++ticks; };
    {
        const wendlow::refresh::DatabaseTicks watching(store.conn(), tick);
        store.conn().exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
            "SELECT count(*) FROM n");
    }
    EXPECT_GT(ticks, 0);
    const int seen = ticks;
    store.conn().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
        "SELECT count(*) FROM n");
    EXPECT_EQ(ticks, seen);
}

}  // namespace
