// Custom profile reading: a generated JSONL transcript of 20,000 rows (about
// 20 MB) read through a profile with nested key paths, and path expansion of
// a "**" pattern over a tree of 2,000 files.
//
//   build/bench/profile_reader_bench [--benchmark_filter=...]
//
// Rows are deterministic (fixed seed) with message content arrays of text
// parts, so the reader does the same flattening work as on real transcripts.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "sources/profile_reader.hpp"

namespace fs = std::filesystem;
using wendlow::models::ThreadMessage;
using wendlow::profiles::SourceProfile;

namespace {

constexpr int ROWS = 20000;
constexpr int TREE_FILES = 2000;

struct Fixture {
    fs::path root;
    std::string transcript;
    Fixture() {
        char pattern[] = "/tmp/wendlow-profile-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        root = pattern;
        transcript = (root / "big.jsonl").string();
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> words(20, 300);
        std::uniform_int_distribution<int> letter('a', 'z');
        std::ofstream out(transcript);
        for (int row = 0; row < ROWS; ++row) {
            std::string text;
            const int count = words(rng);
            for (int w = 0; w < count; ++w) {
                for (int c = 0; c < 6; ++c) text.push_back(static_cast<char>(letter(rng)));
                text.push_back(' ');
            }
            out << R"({"sessionId": "s)" << row / 100 << R"(", "uuid": "m)" << row
                << R"(", "timestamp": "2025-01-01T00:00:00Z", "cwd": "/work/project", "message": {"role": ")"
                << (row % 2 ? "assistant" : "user") << R"(", "content": [{"type": "text", "text": ")" << text
                << R"("}, {"type": "tool_use", "input": {"command": "ls -la"}}]}})" << '\n';
        }
        for (int i = 0; i < TREE_FILES; ++i) {
            fs::path file = root / "tree" / ("d" + std::to_string(i % 40)) / ("e" + std::to_string(i % 7)) /
                            ("f" + std::to_string(i) + (i % 3 ? ".jsonl" : ".txt"));
            fs::create_directories(file.parent_path());
            std::ofstream(file) << "{}\n";
        }
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_ReadProfileTranscript(benchmark::State& state) {
    SourceProfile profile;
    profile.name = "bench";
    std::int64_t bytes = static_cast<std::int64_t>(fs::file_size(fixture().transcript));
    for (auto _ : state) {
        std::size_t records = 0;
        wendlow::sources::source_profile_messages(profile, fixture().transcript,
                                                  [&](ThreadMessage&& message) {
                                                      benchmark::DoNotOptimize(message.text.data());
                                                      ++records;
                                                      return true;
                                                  });
        if (records != ROWS) state.SkipWithError("unexpected record count");
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetItemsProcessed(state.iterations() * ROWS);
}

void BM_ExpandRecursivePattern(benchmark::State& state) {
    SourceProfile profile;
    profile.name = "bench";
    profile.paths = {(fixture().root / "tree" / "**" / "*.jsonl").string()};
    for (auto _ : state) {
        auto files = wendlow::sources::source_profile_paths(profile);
        benchmark::DoNotOptimize(files.data());
    }
}

}  // namespace

BENCHMARK(BM_ReadProfileTranscript)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExpandRecursivePattern)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_MAIN();
