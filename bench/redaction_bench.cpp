// Cost of masking the texts that search and brief show: snippets and briefs
// (up to a few hundred characters) and, as an upper bound, whole stored
// messages (up to 12000 characters).
//
//   build/bench/redaction_bench

#include <benchmark/benchmark.h>

#include <string>

#include "present/redaction.hpp"

namespace {

std::string sample(std::size_t length) {
    const std::string pieces[] = {
        "the build failed because the header was missing ",
        "export OPENAI_API_KEY=sk-"
        "Zq3xV9mB2nL7kJ4hG6fD8sA1 ",
        "curl -H 'Authorization: Bearer abcdefghijklmnop1234567' https://example.test ",
        "commit 3f2a9c1e8b7d6a5f4e3d2c1b0a9f8e7d6c5b4a39 déjà vu 日本語 ",
        "password: hunter2hunter ",
        "npm ERR! code ENOENT path /home/dev/project/node_modules/.bin/tsc ",
    };
    std::string out;
    for (std::size_t i = 0; out.size() < length; ++i) out += pieces[i % std::size(pieces)];
    out.resize(length);
    return out;
}

void BM_redact_secrets(benchmark::State& state) {
    std::string text = sample(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(wendlow::present::redact_secrets(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_redact_secrets)->Arg(80)->Arg(320)->Arg(12000);

void BM_sanitize_title(benchmark::State& state) {
    std::string text = sample(200);
    for (auto _ : state) benchmark::DoNotOptimize(wendlow::present::sanitize_title(text));
}
BENCHMARK(BM_sanitize_title);

}  // namespace

BENCHMARK_MAIN();
