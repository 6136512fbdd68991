// A Zed threads.db holding expansion bombs beside good threads: a refresh
// reads the good ones, gives each bomb one error line naming its thread, and
// searches find the good threads' words.

#include <gtest/gtest.h>
#include <zstd.h>

#include <string>

#include "../fixtures/agent_db_stores.hpp"
#include "harness.hpp"

namespace {

using wendlow::fixtures::Blob;
using wendlow::fixtures::FixtureDb;
using wendlow::testing::RunResult;
using wendlow::testing::Sandbox;

std::string zstd(const std::string& plain) {
    std::string out(ZSTD_compressBound(plain.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), 3));
    return out;
}

TEST(ZedBounds, BombsFailAloneWithOneLineEachAndGoodThreadsAreIndexed) {
    Sandbox box;
    const std::string db_path = box.path("index.sqlite");
    std::filesystem::create_directories(box.home() + "/.local/share/zed/threads");
    const std::string store = box.home() + "/.local/share/zed/threads/threads.db";
    {
        FixtureDb db(store);
        wendlow::fixtures::create_zed_schema(db);
        const char* insert =
            "insert into threads (id, summary, updated_at, data_type, data) values (?, ?, ?, ?, ?)";
        auto thread = [](const char* word) {
            return zstd(std::string(R"({"messages": [{"User": {"content": [{"Text": ")") + word +
                        R"("}]}}]})");
        };
        db.run(insert, {std::string("T-a"), std::string("a"), std::string("2025-01-01T00:00:00Z"),
                        std::string("zstd"), Blob{thread("zedgoodone")}});
        db.run(insert, {std::string("T-bomb"), std::string("b"), std::string("2025-02-01T00:00:00Z"),
                        std::string("zstd"), Blob{zstd(std::string(std::size_t{64} << 20, '\0'))}});
        db.run(insert, {std::string("T-b"), std::string("c"), std::string("2025-03-01T00:00:00Z"),
                        std::string("zstd"), Blob{thread("zedgoodtwo")}});
    }
    const RunResult r = box.run({"--db", db_path, "refresh", "--home", box.home(), "--source", "zed"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("  error: zed " + store + ": thread T-bomb: expands to more than 32 MB; not read\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("error:"), r.err.rfind("error:")) << r.err;  // one line
    for (const char* word : {"zedgoodone", "zedgoodtwo"}) {
        const RunResult found = box.run({"--db", db_path, "search", word, "--no-bootstrap", "--json"});
        EXPECT_EQ(wendlow::testing::lines(found.out).size(), 1u) << word << found.out << found.err;
    }
}

}  // namespace

namespace {

// A thread read well once and a bomb the next time keeps the rows the index
// had for it: the reading failed, not the conversation.
TEST(ZedBounds, AThreadThatTurnsUnreadableKeepsItsEarlierRows) {
    Sandbox box;
    const std::string db_path = box.path("index.sqlite");
    std::filesystem::create_directories(box.home() + "/.local/share/zed/threads");
    const std::string store = box.home() + "/.local/share/zed/threads/threads.db";
    auto thread = [](const char* word) {
        return zstd(std::string(R"({"messages": [{"User": {"content": [{"Text": ")") + word + R"("}]}}]})");
    };
    {
        FixtureDb db(store);
        wendlow::fixtures::create_zed_schema(db);
        const char* insert =
            "insert into threads (id, summary, updated_at, data_type, data) values (?, ?, ?, ?, ?)";
        db.run(insert, {std::string("T-a"), std::string("a"), std::string("2025-01-01T00:00:00Z"),
                        std::string("zstd"), Blob{thread("zedgoodone")}});
        db.run(insert, {std::string("T-later"), std::string("b"), std::string("2025-02-01T00:00:00Z"),
                        std::string("zstd"), Blob{thread("zedwaskept")}});
    }
    ASSERT_EQ(box.run({"--db", db_path, "refresh", "--home", box.home(), "--source", "zed"}).status, 0);
    {
        FixtureDb db(store);
        db.run("update threads set data = ? where id = 'T-later'",
               {Blob{zstd(std::string(std::size_t{64} << 20, '\0'))}});
        db.run("update threads set data = ? where id = 'T-a'", {Blob{thread("plumorchard")}});
    }
    const RunResult r = box.run({"--db", db_path, "refresh", "--home", box.home(), "--source", "zed"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("thread T-later: expands to more than 32 MB; not read"), std::string::npos) << r.err;
    auto found = [&](const char* word) {
        return wendlow::testing::lines(
                   box.run({"--db", db_path, "search", word, "--no-bootstrap", "--json"}).out)
            .size();
    };
    EXPECT_EQ(found("zedwaskept"), 1u);   // the unreadable thread's earlier row
    EXPECT_EQ(found("plumorchard"), 1u);  // the good thread read anew
    EXPECT_EQ(found("zedgoodone"), 0u);   // and its old text gone
}

}  // namespace
