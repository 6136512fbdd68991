// The index's write path in isolation: 200,000 message records inserted the
// way a refresh inserts them (batches of 1000 through the one cached "insert
// or replace" statement, no rebuild, one commit at the end), then the one
// full-text rebuild that follows.
//
//   build/bench/store_insert_bench [--benchmark_filter=...]
//
// Records are deterministic (fixed seed): a few hundred transcript files of
// up to 250 messages, texts of 20 to 400 words drawn with a skewed frequency
// from a vocabulary of code and prose words, small metadata objects.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "store/thread_store.hpp"

namespace fs = std::filesystem;
using wendlow::json::Json;
using wendlow::models::ThreadMessage;
using wendlow::store::Commit;
using wendlow::store::Rebuild;
using wendlow::store::ThreadStore;

namespace {

// Times two phases of writing a message index with Google Benchmark. Both benchmarks draw on one
// data set, built on first use and kept in memory for the rest of the process, so each run writes
// identical records. Each benchmark works on an index file in a temporary directory of its own and
// deletes that directory only after the store in it has been destroyed.
constexpr std::size_t RECORDS = 200000;
constexpr std::size_t BATCH = 1000;

// The 80 real words come first and random filler brings the list to 5000. Order matters because
// make_batches favours low positions. Filler words are not checked for duplicates.
const std::vector<std::string>& vocabulary() {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> v = {
            "the",       "a",         "to",       "is",         "and",     "of",       "in",
            "it",        "error",     "function", "test",       "file",    "build",    "return",
            "value",     "string",    "cmake",    "sqlite",     "index",   "query",    "search",
            "session",   "refresh",   "commit",   "branch",     "merge",   "rebase",   "pointer",
            "vector",    "segfault",  "timeout",  "deadlock",   "config",  "parser",   "token",
            "snippet",   "module",    "import",   "export",     "async",   "await",    "promise",
            "callback",  "exception", "stack",    "trace",      "warning", "compile",  "linker",
            "library",   "header",    "template", "lambda",     "closure", "iterator", "database",
            "migration", "schema",    "column",   "table",      "row",     "cursor",   "transaction",
            "lock",      "raycast",   "docker",   "kubernetes", "deploy",  "release",  "version",
            "upgrade",   "fix",       "please",   "could",      "you",     "check",    "why",
            "this",      "fails",     "when",
        };
        std::mt19937 rng(7);
        // Letters are drawn as int because the standard does not allow char as the type of a
        // uniform_int_distribution.
        std::uniform_int_distribution<int> letter('a', 'z');
        std::uniform_int_distribution<int> length(4, 11);
        while (v.size() < 5000) {
            std::string w;
            const int n = length(rng);
            for (int i = 0; i < n; ++i) w.push_back(static_cast<char>(letter(rng)));
            v.push_back(std::move(w));
        }
        return v;
    }();
    return words;
}

// Files are generated until RECORDS messages exist, so the last file may be cut short. Batches
// fill regardless of file boundaries, and one batch can hold messages of several files.
std::vector<std::vector<ThreadMessage>> make_batches() {
    std::mt19937_64 rng(20240601);
    const auto& words = vocabulary();
    // Skewed word choice: small indexes (common words) far more often.
    std::exponential_distribution<double> pick(0.004);
    std::uniform_int_distribution<int> word_count(20, 400);
    std::uniform_int_distribution<int> file_length(20, 250);
    const char* sources[] = {"codex", "claude", "pi", "omp", "amp", "droid"};

    // Starts with one empty batch so that back() is valid for the first record.
    std::vector<std::vector<ThreadMessage>> batches(1);
    std::size_t made = 0;
    int file = 0;
    while (made < RECORDS) {
        const std::string source = sources[file % 6];
        const std::string session = "session-" + std::to_string(file);
        const std::string path = "/home/dev/." + source + "/sessions/2024/06/" + session + ".jsonl";
        const int messages = file_length(rng);
        for (int line = 1; line <= messages && made < RECORDS; ++line, ++made) {
            ThreadMessage m;
            m.source = source;
            m.thread_id = session;
            m.message_id = session + ":" + std::to_string(line);
            m.path = path;
            m.line = line;
            m.timestamp = "2024-06-01T10:" + std::to_string(10 + line % 50) + ":00.000Z";
            m.role = line % 2 ? "user" : "assistant";
            m.cwd = "/home/dev/projects/project-" + std::to_string(file % 40);
            m.title = "Fix the flaky build in project " + std::to_string(file % 40);
            const int n = word_count(rng);
            for (int i = 0; i < n; ++i) {
                if (i) m.text.push_back(' ');
                // The draw averages 1 / 0.004 = 250, so about 27% of the words come from the first
                // 80 entries. The modulo keeps the rare draw of 5000 or more inside the list.
                m.text += words[static_cast<std::size_t>(pick(rng)) % words.size()];
            }
            m.metadata.set("model", Json::string("gpt-5"));
            m.metadata.set("turn", Json::integer(line));
            // A new batch is opened only when another record is waiting, so no empty batch trails:
            // 200,000 records give exactly 200 full ones.
            if (batches.back().size() == BATCH) batches.emplace_back();
            batches.back().push_back(std::move(m));
        }
        ++file;
    }
    return batches;
}

const std::vector<std::vector<ThreadMessage>>& batches() {
    static const auto all = make_batches();
    return all;
}

// mkdtemp replaces the X characters in place, which is why the pattern is a writable array and not
// a pointer to a literal.
fs::path temp_dir() {
    char pattern[] = "/tmp/wendlow-insert-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void insert_all(ThreadStore& store) {
    const auto& all = batches();
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Only the last batch, index 199 of 200, asks for a commit.
        store.add_messages(all[i], Rebuild::No, i + 1 == all.size() ? Commit::Yes : Commit::No);
    }
}

// Every iteration fills a new, empty index, so no run meets rows left by an earlier one. Opening
// the store, destroying it and removing the directory fall in paused stretches.
void BM_InsertRecords(benchmark::State& state) {
    batches();  // generated outside the timing
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path dir = temp_dir();
        {
            ThreadStore store((dir / "index.sqlite").string());
            state.ResumeTiming();
            insert_all(store);
            state.PauseTiming();
        }
        fs::remove_all(dir);
        // The timer must run again before the iteration ends, since the next pause and the end of
        // the loop both expect it running.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * RECORDS));
}

// The index is filled once, before the loop starts the timer. Each iteration then rebuilds over
// the same rows, with the commit included in the measured time.
void BM_RebuildFullText(benchmark::State& state) {
    const fs::path dir = temp_dir();
    {
        ThreadStore store((dir / "index.sqlite").string());
        insert_all(store);
        for (auto _ : state) {
            store.rebuild_fts();
            store.commit();
        }
    }
    fs::remove_all(dir);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * RECORDS));
}

}  // namespace

BENCHMARK(BM_InsertRecords)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RebuildFullText)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_MAIN();
