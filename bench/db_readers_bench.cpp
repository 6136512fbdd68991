// The two database readers over large generated stores, with no index behind
// them: an opencode.db of 20,000 messages with 100,000 parts (two in five are
// text) and a Cursor state.vscdb of 60,000 message bubbles of a few hundred
// bytes. Both are built once per run in a temporary folder (deterministic
// contents), then read whole; also the doctor's question, the first message
// of each store.
//
//   build/bench/db_readers_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "../tests/fixtures/sqlite_stores.hpp"
#include "sources/cursor_reader.hpp"
#include "sources/opencode_reader.hpp"

namespace fs = std::filesystem;
namespace fx = wendlow::fixtures;

namespace {

// Keep this a multiple of 20. Sessions are created as count / 20 while messages use m / 20, so
// 20,010 messages would leave the last ten naming ses_1000, which was never added.
constexpr int OPENCODE_MESSAGES = 20000;
constexpr int CURSOR_BUBBLES = 60000;

// The words hold no quotes or backslashes, so callers can splice the result into JSON text without
// escaping. Each word takes from the caller's generator, which makes the order of calls part of
// the generated contents.
std::string sentence(std::mt19937& rng, int words) {
    static const char* const VOCAB[] = {"the",      "build",   "fails",     "in",      "parser", "sqlite",
                                        "index",    "query",   "refresh",   "session", "error",  "test",
                                        "function", "returns", "value",     "cmake",   "linker", "symbol",
                                        "missing",  "cursor",  "transcript"};
    // Both bounds are inclusive, hence the minus one: 21 words give indexes 0 to 20.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(VOCAB) - 1);
    std::string out;
    for (int i = 0; i < words; ++i) {
        if (i > 0) out += ' ';
        out += VOCAB[pick(rng)];
    }
    return out;
}

struct Stores {
    fs::path dir;
    std::string opencode;
    std::string cursor;

    Stores() {
        std::string pattern = (fs::temp_directory_path() / "wendlow-dbbench-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the writable buffer, and pattern holds
        // the real folder name afterwards.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        opencode = (dir / "opencode.db").string();
        cursor = (dir / "state.vscdb").string();
        // One generator feeds both stores in turn, so a change to the OpenCode sentences also
        // changes the Cursor text.
        std::mt19937 rng(7);
        {
            fx::FixtureDb db(opencode);
            fx::create_opencode_current_schema(db);
            // One transaction around all inserts spares SQLite a commit for every row.
            db.exec("BEGIN");
            for (int s = 0; s < OPENCODE_MESSAGES / 20; ++s) {
                fx::add_opencode_session(db, "ses_" + std::to_string(s), "/w/p" + std::to_string(s % 7),
                                         "Session");
            }
            for (int m = 0; m < OPENCODE_MESSAGES; ++m) {
                const std::string id = "msg_" + std::to_string(m);
                const std::string session = "ses_" + std::to_string(m / 20);
                // Messages are 1000 apart and parts add only 0 to 4, so a message's parts all
                // precede the next message. The product m * 1000 is computed as int and fits up to
                // about 2.1 million messages.
                const std::int64_t t = 1700000000000 + m * 1000;
                fx::add_opencode_message(db, id, session, t,
                                         m % 2 ? R"({"role": "assistant"})" : R"({"role": "user"})");
                // A null slot marks a text part, generated below. Slots 1 and 3 give 40,000 text
                // parts among the 100,000.
                const char* shapes[] = {R"({"type": "step-start"})", nullptr,
                                        R"({"type": "tool", "state": {"output": "ok"}})", nullptr,
                                        R"({"type": "step-finish"})"};
                for (int p = 0; p < 5; ++p) {
                    std::string data =
                        shapes[p] ? shapes[p] : R"({"type": "text", "text": ")" + sentence(rng, 40) + R"("})";
                    fx::add_opencode_part(db, "prt_" + std::to_string(m) + "_" + std::to_string(p), id,
                                          session, t + p, data);
                }
            }
            db.exec("COMMIT");
        }
        {
            fx::FixtureDb db(cursor);
            fx::create_cursor_tables(db, true, true);
            db.exec("BEGIN");
            for (int b = 0; b < CURSOR_BUBBLES; ++b) {
                // Fifty bubbles share each C number: b = 125 gives bubbleId:C2:B125.
                const std::string key = "bubbleId:C" + std::to_string(b / 50) + ":B" + std::to_string(b);
                fx::put_kv(db, "cursorDiskKV", key,
                           R"({"_v": 2, "type": 1, "text": ")" + sentence(rng, 60) +
                               R"(", "createdAt": 1700000000000, "context": {"selections": []}})");
            }
            db.exec("COMMIT");
        }
    }
    ~Stores() {
        // The error_code overload reports failure without throwing, which matters in a destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Built on the first call and shared by every benchmark; the folder is removed when statics are
// destroyed at normal exit.
Stores& stores() {
    static Stores s;
    return s;
}

// The totals run across all iterations, as SetItemsProcessed and SetBytesProcessed expect. Bytes
// count only message text, so the rate is lower than one based on the file size in db_MB.
template <typename Reader>
void read_all(benchmark::State& state, Reader reader, const std::string& path) {
    std::int64_t records = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        reader(path, [&](wendlow::models::ThreadMessage&& m) {
            ++records;
            bytes += static_cast<std::int64_t>(m.text.size());
            return true;
        });
    }
    state.SetItemsProcessed(records);
    state.SetBytesProcessed(bytes);
    state.counters["db_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
}

// stores() is evaluated as an argument, so a first-use build finishes before the timed loop
// starts.
void BM_OpenCodeAll(benchmark::State& state) {
    read_all(state, wendlow::sources::opencode_messages, stores().opencode);
}
void BM_CursorAll(benchmark::State& state) {
    read_all(state, wendlow::sources::cursor_messages, stores().cursor);
}

// Returning false from the sink ends the read at the first message, leaving mostly the cost of
// opening the store and reaching that message.
template <typename Reader>
void first_only(benchmark::State& state, Reader reader, const std::string& path) {
    for (auto _ : state) {
        reader(path, [](wendlow::models::ThreadMessage&&) { return false; });
    }
}

void BM_OpenCodeFirst(benchmark::State& state) {
    first_only(state, wendlow::sources::opencode_messages, stores().opencode);
}
void BM_CursorFirst(benchmark::State& state) {
    first_only(state, wendlow::sources::cursor_messages, stores().cursor);
}
void BM_OpenCodeProbe(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(wendlow::sources::opencode_db_has_messages(stores().opencode));
}

BENCHMARK(BM_OpenCodeAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CursorAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCodeFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CursorFirst)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenCodeProbe)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
