// Zed's threads.db: zstd-compressed and plain JSON rows, the agent's current
// message layout and the older role-and-segments one, and damaged rows.

#include "sources/zed_reader.hpp"

#include <gtest/gtest.h>
#include <zstd.h>

#include "../fixtures/agent_db_stores.hpp"
#include "../support/records.hpp"
#include "../support/temp_dir.hpp"
#include "json/json.hpp"
#include "models/message_sink.hpp"
#include "sqlite/readonly.hpp"

namespace {

using wendlow::fixtures::Blob;
using wendlow::fixtures::FixtureDb;
using wendlow::json::parse_json;
using wendlow::testing::collect;
using wendlow::testing::records_match;
using wendlow::testing::TempDir;
namespace fx = wendlow::fixtures;
namespace sources = wendlow::sources;

// Sizing the buffer with ZSTD_compressBound means the one-shot compression cannot run out of room.
// The call returns the bytes really written, so the resize cuts off the unused tail.
std::string zstd(const std::string& plain) {
    std::string out(ZSTD_compressBound(plain.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), 3));
    return out;
}

// Four messages, of which the test expects two records. Mention, Thinking and ToolUse parts add no
// text, so the bare string "Resume" and the last Agent message, which holds only a tool call, give
// no record at all.
constexpr const char* CURRENT_THREAD = R"({"title": "Fix the parser", "version": "0.3.0", "messages": [
  {"User": {"id": "u-1", "content": [{"Text": "why does parsing fail"},
                                     {"Mention": {"uri": "file:///w/p/a.rs", "content": "fn main() {}"}}]}},
  {"Agent": {"content": [{"Thinking": {"text": "look", "signature": "s"}}, {"Text": "A missing brace."},
                         {"ToolUse": {"name": "read_file", "input": {}}}], "tool_results": {}}},
  "Resume",
  {"Agent": {"content": [{"ToolUse": {"name": "edit"}}], "tool_results": {}}}
], "updated_at": "2025-09-01T10:00:00Z"})";

constexpr const char* OLDER_THREAD = R"({"version": "0.2.0", "summary": "Old chat", "messages": [
  {"id": 0, "role": "user", "segments": [{"type": "text", "text": "hello zed"}], "tool_uses": []},
  {"id": 1, "role": "assistant", "segments": [{"type": "thinking", "text": "hm"}, {"type": "text", "text": "Hi."}]},
  {"id": 2, "role": "system", "segments": [{"type": "text", "text": "system note"}]},
  {"id": 3, "role": "user", "text": "oldest form"}
]})";

TEST(ZedReader, BothLayoutsCompressedOrPlain) {
    TempDir dir;
    const std::string path = dir.path("threads.db");
    {
        // The inner block ends the fixture's lifetime before the reader opens the same path.
        FixtureDb db(path);
        fx::create_zed_schema(db);
        // folder_paths holds two paths split by a newline, and the expected cwd is the first one,
        // /w/p. The other rows leave the column out and T-old's cwd comes back empty.
        db.run(
            "insert into threads (id, summary, updated_at, data_type, data, folder_paths) values (?, ?, ?, "
            "?, ?, ?)",
            {std::string("T-new"), std::string(""), std::string("2025-09-01T10:00:00Z"), std::string("zstd"),
             Blob{zstd(CURRENT_THREAD)}, std::string("/w/p\n/w/q")});
        db.run("insert into threads (id, summary, updated_at, data_type, data) values (?, ?, ?, ?, ?)",
               {std::string("T-old"), std::string("Old chat"), std::string("2025-01-01T00:00:00Z"),
                std::string("json"), Blob{OLDER_THREAD}});
        // This damaged row is dated between the two good ones, so a reader that gave up at it
        // would lose T-new.
        db.run("insert into threads (id, summary, updated_at, data_type, data) values (?, ?, ?, ?, ?)",
               {std::string("T-bad"), std::string("x"), std::string("2025-05-01T00:00:00Z"),
                std::string("zstd"), Blob{"not zstd"}});
    }
    auto records = collect(sources::zed_messages, path);
    // T-old comes first although it was inserted second, because threads are read by ascending
    // updated_at. That column is also the timestamp of each message in the thread. A message with
    // its own string id keeps it, as u-1 does; the others get the thread id and their position.
    EXPECT_TRUE(records_match(
        records, {"source", "thread_id", "message_id", "line", "timestamp", "role", "cwd", "title", "text"},
        {{"zed", "T-old", "T-old:1", 1, "2025-01-01T00:00:00Z", "user", "", "Old chat", "hello zed"},
         {"zed", "T-old", "T-old:2", 2, "2025-01-01T00:00:00Z", "assistant", "", "Old chat", "Hi."},
         {"zed", "T-old", "T-old:4", 4, "2025-01-01T00:00:00Z", "user", "", "Old chat", "oldest form"},
         {"zed", "T-new", "u-1", 1, "2025-09-01T10:00:00Z", "user", "/w/p", "Fix the parser",
          "why does parsing fail"},
         {"zed", "T-new", "T-new:2", 2, "2025-09-01T10:00:00Z", "assistant", "/w/p", "Fix the parser",
          "A missing brace."}}));
}

TEST(ZedReader, DecompressionRefusesDamagedAndOversizedData) {
    const std::string plain(100000, 'z');
    EXPECT_EQ(sources::zstd_decompress(zstd(plain), 1 << 20), plain);
    // The 100000 bytes fit under 1 << 20 (1048576) but not under 1000, and going over the limit
    // gives nullopt, not a shortened text.
    EXPECT_EQ(sources::zstd_decompress(zstd(plain), 1000), std::nullopt);
    const std::string frame = zstd("some text to compress");
    // A frame that lost its last 3 bytes must fail as a whole, even if part of it could be
    // expanded.
    EXPECT_EQ(sources::zstd_decompress(frame.substr(0, frame.size() - 3), 1 << 20), std::nullopt);
    EXPECT_EQ(sources::zstd_decompress("plain bytes", 1 << 20), std::nullopt);
}

TEST(ZedReader, MessageOfEitherLayout) {
    auto user = sources::zed_message(
        parse_json(R"({"User": {"id": "u", "content": [{"Text": "a"}, {"Text": "bc"}]}})"));
    EXPECT_EQ(user.role, "user");
    EXPECT_EQ(user.text, "bc");  // one-character texts are not searchable words
    // An empty role marks a message that gives no record, here a non-object entry and a system
    // message.
    EXPECT_EQ(sources::zed_message(parse_json(R"("Resume")")).role, "");
    EXPECT_EQ(sources::zed_message(parse_json(R"({"role": "system", "text": "x y"})")).role, "");
}

TEST(ZedReader, UnreadableDatabaseFails) {
    TempDir dir;
    // A file that is no database throws, unlike a damaged row, which costs only its own thread.
    EXPECT_THROW(collect(sources::zed_messages, dir.write("threads.db", "garbage")),
                 wendlow::sqlite::StoreUnreadable);
}

}  // namespace

namespace {

// A thread of `count` tiny user messages, as JSON.
std::string many_small_messages(std::size_t count) {
    std::string out = R"({"messages": [)";
    for (std::size_t i = 0; i < count; ++i) {
        // The comma goes before each element but the first, so the array stays valid JSON, even
        // for a count of 0.
        if (i > 0) out += ',';
        out += R"({"User": {"id": "", "content": [{"Text": "a"}]}})";
    }
    return out + "]}";
}

// A zstd frame that does not state its size, so only expanding it tells.
std::string zstd_unsized(const std::string& plain) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    std::string out(ZSTD_compressBound(plain.size()) + 64, '\0');
    ZSTD_inBuffer input{plain.data(), plain.size(), 0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    // ZSTD_e_end asks for the frame to be finished, and the return value is what is still left to
    // flush, so 0 means complete. Both pos fields carry the progress from one call to the next.
    while (ZSTD_compressStream2(context, &output, &input, ZSTD_e_end) != 0) {
    }
    ZSTD_freeCCtx(context);
    out.resize(output.pos);
    return out;
}

}  // namespace

TEST(ZedReader, ExpansionBombsFailAloneAndGoodThreadsAreRead) {
    TempDir dir;
    const std::string path = dir.path("threads.db");
    // 40 << 20 is 41943040 bytes, above the reader's 32 MB limit, though a run of zeros compresses
    // to a small blob.
    const std::string zeros(std::size_t{40} << 20, '\0');
    {
        FixtureDb db(path);
        fx::create_zed_schema(db);
        const char* insert =
            "insert into threads (id, summary, updated_at, data_type, data) values (?, ?, ?, ?, ?)";
        auto row = [&](const char* id, const char* when, const std::string& blob, const char* type = "zstd") {
            db.run(insert,
                   {std::string(id), std::string("t"), std::string(when), std::string(type), Blob{blob}});
        };
        row("T-good-1", "2025-01-01T00:00:00Z",
            zstd(R"({"messages": [{"User": {"content": [{"Text": "first"}]}}]})"));
        row("T-zeros", "2025-02-01T00:00:00Z", zstd(zeros));
        row("T-zeros-unsized", "2025-03-01T00:00:00Z", zstd_unsized(zeros));
        // Each message takes 48 bytes plus a comma, so 800000 of them make about 39.2 million
        // bytes. This goes over the limit with well-formed JSON rather than filler.
        row("T-small-messages", "2025-04-01T00:00:00Z", zstd(many_small_messages(800000)));
        row("T-damaged", "2025-05-01T00:00:00Z", "not zstd");
        // Being last in date order, this thread is reached only if the reader carries on past all
        // four bad ones.
        row("T-good-2", "2025-06-01T00:00:00Z",
            zstd(R"({"messages": [{"User": {"content": [{"Text": "second"}]}}]})"));
    }
    // The scope has to exist before collect runs, since it gathers the errors reported during the
    // read.
    wendlow::models::RecordErrorScope errors;
    auto records = collect(sources::zed_messages, path);
    EXPECT_TRUE(
        records_match(records, {"thread_id", "text"}, {{"T-good-1", "first"}, {"T-good-2", "second"}}));
    // One error per failed thread, in reading order, with oversized data worded differently from
    // invalid data.
    EXPECT_EQ(errors.take(), (std::vector<std::string>{
                                 "thread T-zeros: expands to more than 32 MB; not read",
                                 "thread T-zeros-unsized: expands to more than 32 MB; not read",
                                 "thread T-small-messages: expands to more than 32 MB; not read",
                                 "thread T-damaged: no valid zstd data",
                             }));
}

TEST(ZedReader, DecompressionStopsAtTheBoundWhateverTheFrameStates) {
    const std::string zeros(std::size_t{8} << 20, '\0');
    for (const std::string& frame : {zstd(zeros), zstd_unsized(zeros)}) {
        sources::ZstdOutcome outcome = sources::ZstdOutcome::Ok;
        EXPECT_EQ(sources::zstd_decompress(frame, 1 << 20, &outcome), std::nullopt);
        EXPECT_EQ(outcome, sources::ZstdOutcome::TooLarge);
        // The bound is inclusive: a limit equal to the expanded size succeeds. The outcome still
        // holds TooLarge from the call before, so the Ok check below shows that success overwrites
        // it.
        EXPECT_EQ(sources::zstd_decompress(frame, zeros.size(), &outcome), zeros);
        EXPECT_EQ(outcome, sources::ZstdOutcome::Ok);
    }
    sources::ZstdOutcome outcome = sources::ZstdOutcome::Ok;
    EXPECT_EQ(sources::zstd_decompress("plain bytes", 1 << 20, &outcome), std::nullopt);
    EXPECT_EQ(outcome, sources::ZstdOutcome::Bad);
}
