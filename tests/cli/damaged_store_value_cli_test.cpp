// A database store that reads fine but where a value holding conversations
// no longer decodes: the file ends with one error line naming that value,
// the rows indexed from it before stay, and the next refresh reads it again
// rather than skipping it as unchanged. The damage is done to copies of the
// real samples (a fixture of the same shape where they are not given).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "../fixtures/sqlite_stores.hpp"
#include "../support/real_samples.hpp"
#include "harness.hpp"

namespace {

using wendlow::fixtures::FixtureDb;
using wendlow::testing::existing_real_sample;
using wendlow::testing::lines;
using wendlow::testing::RunResult;
using wendlow::testing::Sandbox;
using wendlow::testing::sql_rows;
namespace fs = std::filesystem;
namespace fx = wendlow::fixtures;

struct Damage {
    std::string label;
    std::string source;
    std::string store;  // under the sandbox
    std::string real;   // the real sample copied in; "" builds `fixture`
    std::function<void(const std::string&)> fixture;
    std::string sql;    // the damage, run on the copy
    std::string start;  // the error line's text after "path: " starts so
    std::string end;    // and ends so
};

std::vector<Damage> damages() {
    const std::string cursor = "home/.config/Cursor/User/globalStorage/state.vscdb";
    const std::string opencode = "home/.local/share/opencode/opencode.db";
    const std::string cannot = ", so its messages cannot be read";
    std::vector<Damage> out;
    const std::string cursor_2024 = existing_real_sample("cursor/state.vscdb");
    out.push_back({"the 2024 store's composers cut short", "cursor", cursor, cursor_2024,
                   fx::make_cursor_2024_db,
                   "update ItemTable set value = substr(value, 1, length(value) / 2) "
                   "where key = 'composer.composerData'",
                   "the value of \"composer.composerData\" is not valid JSON (", ")" + cannot});
    out.push_back(
        {"the 2024 store's composers with a byte that is no UTF-8", "cursor", cursor, cursor_2024,
         fx::make_cursor_2024_db,
         "update ItemTable set value = cast(substr(value, 1, length(value) / 3) as blob) || x'ff' || "
         "cast(substr(value, length(value) / 3 + 1) as blob) where key = 'composer.composerData'",
         "the value of \"composer.composerData\" is not UTF-8 text", cannot});
    out.push_back({"the 2024 store's chat tabs overwritten in the middle", "cursor", cursor, cursor_2024,
                   fx::make_cursor_2024_db,
                   "update ItemTable set value = substr(value, 1, length(value) / 2) || char(1) || '}}}' || "
                   "substr(value, length(value) / 2 + 5) "
                   "where key = 'workbench.panel.aichat.view.aichat.chatdata'",
                   "the value of \"workbench.panel.aichat.view.aichat.chatdata\" is not valid JSON (",
                   ")" + cannot});
    out.push_back({"one modern bubble cut short", "cursor", cursor, "", fx::make_cursor_modern_db,
                   "update cursorDiskKV set value = substr(value, 1, 40) where key = 'bubbleId:C1:B1'",
                   "the value of \"bubbleId:C1:B1\" is not valid JSON (Unterminated string starting at: "
                   "line 1 column 40 (char 39))",
                   cannot});
    const std::string opencode_real = existing_real_sample("opencode/opencode.synthetic.db");
    out.push_back({"an OpenCode part's data cut short", "opencode", opencode, opencode_real,
                   [](const std::string& path) { fx::make_opencode_db(path, false); },
                   "update part set data = substr(data, 1, length(data) - 2) "
                   "where id = (select id from part order by time_created, id limit 1)",
                   "the data of part \"", ")" + cannot});
    return out;
}

TEST(DamagedStoreValue, IsOneErrorLineKeepsItsRowsAndIsReadAgainNextTime) {
    for (const Damage& damage : damages()) {
        SCOPED_TRACE(damage.label);
        Sandbox box;
        const std::string store = box.path(damage.store);
        fs::create_directories(fs::path(store).parent_path());
        if (!damage.real.empty()) {
            fs::copy_file(damage.real, store);
            fs::permissions(store, fs::perms(0644), fs::perm_options::replace);
        } else {
            damage.fixture(store);
        }
        const std::string good = box.path("good.db");
        fs::copy_file(store, good);
        const std::string db = box.path("index.sqlite");
        const std::vector<std::string> refresh = {"--db",     db,         "refresh",    "--home",
                                                  box.home(), "--source", damage.source};
        const RunResult first = box.run(refresh);
        ASSERT_EQ(first.status, 0) << first.err;
        ASSERT_EQ(first.err, "");
        const auto rows = sql_rows(db, "select doc_key, thread_id, text from messages order by doc_key");
        ASSERT_FALSE(rows.empty());

        FixtureDb(store).exec(damage.sql);
        fs::last_write_time(store, fs::file_time_type::clock::now() + std::chrono::seconds(2));
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "first run after the damage" : "the next run reads it again");
            const RunResult failed = box.run(refresh);
            EXPECT_EQ(failed.status, 0);
            const auto errors = lines(failed.err);
            ASSERT_EQ(errors.size(), 1u) << failed.err;
            const std::string head = "  error: " + damage.source + " " + store + ": " + damage.start;
            EXPECT_EQ(errors[0].substr(0, head.size()), head);
            EXPECT_TRUE(errors[0].ends_with(damage.end)) << errors[0];
            EXPECT_EQ(lines(failed.out),
                      (std::vector<std::string>{"Refreshed 0 message(s) into " + db,
                                                "  " + damage.source + " skipped errored files: 1"}));
            EXPECT_EQ(sql_rows(db, "select doc_key, thread_id, text from messages order by doc_key"), rows);
        }

        // Mended, the store gives its messages again and no error.
        fs::copy_file(good, store, fs::copy_options::overwrite_existing);
        fs::last_write_time(store, fs::file_time_type::clock::now() + std::chrono::seconds(4));
        const RunResult mended = box.run(refresh);
        EXPECT_EQ(mended.status, 0);
        EXPECT_EQ(mended.err, "");
        EXPECT_EQ(sql_rows(db, "select doc_key, thread_id, text from messages order by doc_key"), rows);
    }
}

}  // namespace
