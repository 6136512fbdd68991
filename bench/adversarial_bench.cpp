// Time and memory under input built to hurt: credential masking of 1 MB texts
// shaped to make the patterns backtrack (budget: 100 ms each), a transcript
// that is one 100 MB line (memory bounded by the line limit, time linear in
// its length), and a profile with a ten-level key path over 1M rows.
//
//   build/bench/adversarial_bench [--benchmark_filter=...]
//
// Peak memory is the process's maximum resident set after the run (counter
// "max_rss_mb"); run one benchmark per process when that figure matters.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "extract/jsonl_reader.hpp"
#include "present/redaction.hpp"
#include "sources/profile_reader.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MEGABYTE = std::size_t{1} << 20;

double max_rss_mb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string repeated(const std::string& piece, std::size_t length) {
    std::string out;
    out.reserve(length + piece.size());
    while (out.size() < length) out += piece;
    out.resize(length);
    return out;
}

// Texts aimed at each pattern's weak spot: a bearer word before a run of
// token characters that never ends at a word boundary, assignment keywords
// whose quoted value never closes, runs of joiners and mixed tokens that
// meet a boundary only at the end, every vendor prefix over and over.
std::string adversarial_text(int kind) {
    switch (kind) {
        case 0:
            return "Bearer " + repeated("=", MEGABYTE);
        case 1:
            return repeated("password=\"" + std::string(200, 'x') + " ", MEGABYTE);
        case 2:
            return repeated("a-", MEGABYTE);
        case 3:
            return repeated("sk-ghp_xoxb-AKIAeyJ.AIza ", MEGABYTE);
        case 4:
            return repeated("token:" + std::string(7, 'q') + " ", MEGABYTE);
        default:
            return repeated("Bearer Bearer aB3-", MEGABYTE);
    }
}

void BM_redact_adversarial(benchmark::State& state) {
    const std::string text = adversarial_text(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(wendlow::present::redact_secrets(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_redact_adversarial)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// A snippet masked against a 1 MB text of one-letter words around a
// credential: every snippet word is looked up at each of its occurrences.
void BM_redact_snippet_many_occurrences(benchmark::State& state) {
    const std::string text =
        repeated("a b ", MEGABYTE / 2) + " sk-zyxwvutsrqponmlkjihg " + repeated("a b ", MEGABYTE / 2);
    const std::string snippet = "..." + repeated("a b ", 300) + "...";
    for (auto _ : state) benchmark::DoNotOptimize(wendlow::present::redact_snippet(snippet, {text}));
}
BENCHMARK(BM_redact_snippet_many_occurrences)->Unit(benchmark::kMillisecond);

struct TempFolder {
    fs::path root;
    TempFolder() {
        char pattern[] = "/tmp/wendlow-adversarial-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        root = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// One JSON object holding a 100 MB string, on one line, read with the
// default limit (the line is parsed) and with a 64 MiB limit (skipped).
void BM_single_line_transcript(benchmark::State& state) {
    static TempFolder folder;
    const std::string path = (folder.root / "one-line.jsonl").string();
    if (!fs::exists(path)) {
        std::ofstream out(path, std::ios::binary);
        out << "{\"type\": \"message\", \"text\": \"";
        const std::string chunk = repeated("image data AAAA/BBBB+CCCC== ", MEGABYTE);
        for (int i = 0; i < 100; ++i) out << chunk;
        out << "\"}\n{\"type\": \"message\", \"text\": \"after\"}\n";
    }
    const std::size_t limit = state.range(0) == 0 ? wendlow::extract::MAX_LINE_BYTES : 64 * MEGABYTE;
    std::int64_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        wendlow::extract::read_jsonl(
            path,
            [&](std::int64_t, wendlow::json::Json&&) {
                ++rows;
                return true;
            },
            limit);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["max_rss_mb"] = max_rss_mb();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 100 *
                            static_cast<std::int64_t>(MEGABYTE));
}
BENCHMARK(BM_single_line_transcript)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

// A profile whose text, session and role sit ten levels deep, over 1M rows.
void BM_deep_key_path_million_rows(benchmark::State& state) {
    static TempFolder folder;
    const std::string path = (folder.root / "deep.jsonl").string();
    if (!fs::exists(path)) {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 1000000; ++i) {
            out << R"({"a": {"b": {"c": {"d": {"e": {"f": {"g": {"h": {"i": {"j": "row )" << i
                << R"( text", "s": "sess-)" << (i / 100) << R"(", "r": "user"}}}}}}}}}, "ts": )"
                << (1700000000 + i) << "}\n";
        }
    }
    wendlow::json::Json dict = wendlow::json::Json::object();
    dict.set("name", wendlow::json::Json::string("deep"));
    dict.set("text_key", wendlow::json::Json::string("a.b.c.d.e.f.g.h.i.j"));
    dict.set("session_key", wendlow::json::Json::string("a.b.c.d.e.f.g.h.i.s"));
    dict.set("role_key", wendlow::json::Json::string("a.b.c.d.e.f.g.h.i.r"));
    dict.set("timestamp_key", wendlow::json::Json::string("ts"));
    const auto profile = wendlow::profiles::SourceProfile::from_dict(dict);
    std::int64_t messages = 0;
    for (auto _ : state) {
        messages = 0;
        wendlow::sources::source_profile_messages(profile, path, [&](wendlow::models::ThreadMessage&&) {
            ++messages;
            return true;
        });
    }
    state.counters["messages"] = static_cast<double>(messages);
    state.counters["max_rss_mb"] = max_rss_mb();
}
BENCHMARK(BM_deep_key_path_million_rows)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
