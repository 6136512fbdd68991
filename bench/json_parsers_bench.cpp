// Throughput of the JSON parsers we could build the JSONL readers on, over a
// generated transcript-shaped JSONL corpus (many short messages, long tool
// outputs with escapes, base64 image parts) or over a file named by
// WENDLOW_BENCH_JSONL:
//   - our reader (RapidJSON SAX building `Json`), as the readers call it;
//   - RapidJSON SAX with a handler that does nothing, in place and copying;
//   - simdjson's DOM parser (when the library is present).
// The difference between the first two is what building `Json` costs.
//
//   build/bench/json_parsers_bench --benchmark_min_time=1

#include <benchmark/benchmark.h>
#include <rapidjson/reader.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "unicode/unicode.hpp"

#ifdef WENDLOW_HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace {

struct Corpus {
    std::string bytes;                    // all lines, each ended by '\n', then padding
    std::vector<std::string_view> lines;  // views into `bytes`
    std::size_t payload = 0;              // bytes without padding
};

// A small deterministic generator so every run sees the same corpus.
struct Rng {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

const char* const WORDS[] = {"the",    "error",   "function", "returns", "value", "build",  "test",
                             "failed", "because", "missing",  "header",  "fix",   "config", "path",
                             "déjà",   "naïve",   "日本語",   "ok",      "index", "search", "query"};

std::string prose(Rng& rng, std::size_t words) {
    std::string out;
    for (std::size_t i = 0; i < words; ++i) {
        if (i) out += rng.below(12) == 0 ? "\\n" : " ";
        out += WORDS[rng.below(std::size(WORDS))];
    }
    return out;
}

std::string tool_output(Rng& rng, std::size_t bytes) {
    std::string out;
    std::size_t n = 0;
    while (out.size() < bytes) {
        out += "src/module_" + std::to_string(rng.below(500)) + ".cpp:" + std::to_string(++n) +
               ": \\\"warning\\\": unused variable \\u001b[33mx\\u001b[0m\\t" + prose(rng, 6) + "\\n";
    }
    return out;
}

std::string base64(Rng& rng, std::size_t bytes) {
    static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out(bytes, 'A');
    for (auto& c : out) c = ALPHABET[rng.below(64)];
    return out;
}

std::string generated_jsonl() {
    Rng rng;
    std::string out;
    for (int i = 0; out.size() < 24u * 1024 * 1024; ++i) {
        std::string ts = "\"2025-06-01T12:" + std::to_string(10 + i % 50) + ":00.123Z\"";
        switch (rng.below(20)) {
            case 0:  // a long tool output, 4 to 64 KB
                out +=
                    R"({"timestamp": )" + ts +
                    R"(, "type": "response_item", "payload": {"type": "function_call_output", "call_id": "call_)" +
                    std::to_string(i) + R"(", "output": ")" + tool_output(rng, 4096 + rng.below(60 * 1024)) +
                    "\"}}\n";
                break;
            case 1:  // an image part, 20 to 200 KB of base64
                out +=
                    R"({"type": "user", "timestamp": )" + ts +
                    R"(, "message": {"role": "user", "content": [{"type": "image", "source": {"type": "base64", )"
                    R"("media_type": "image/png", "data": ")" +
                    base64(rng, 20000 + rng.below(180000)) + R"("}}, {"type": "text", "text": ")" +
                    prose(rng, 12) + "\"}]}}\n";
                break;
            default:  // a short message with the usual bookkeeping around it
                out += R"({"parentUuid": "4f1c2b7e-0d0a-4c55-9a43-)" + std::to_string(100000000000 + i) +
                       R"(", "isSidechain": false, "userType": "external", "cwd": "/home/dev/project", )"
                       R"("sessionId": "7d2e", "version": "2.0.69", "type": "assistant", "timestamp": )" +
                       ts + R"(, "message": {"id": "msg_)" + std::to_string(i) +
                       R"(", "role": "assistant", "model": "m", "content": [{"type": "text", "text": ")" +
                       prose(rng, 5 + rng.below(120)) +
                       R"("}], "usage": {"input_tokens": 1234, "output_tokens": 56, "cache_read": 0.25}}})"
                       "\n";
                break;
        }
    }
    return out;
}

Corpus load_corpus() {
    Corpus corpus;
    if (const char* path = std::getenv("WENDLOW_BENCH_JSONL")) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        corpus.bytes = ss.str();
    } else {
        corpus.bytes = generated_jsonl();
    }
    corpus.payload = corpus.bytes.size();
    corpus.bytes.append(128, '\0');  // simdjson reads up to 64 bytes past a document
    std::string_view all(corpus.bytes.data(), corpus.payload);
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        if (end > start) corpus.lines.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return corpus;
}

const Corpus& corpus() {
    static const Corpus c = load_corpus();
    return c;
}

void BM_wendlow_try_parse_json(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        std::size_t objects = 0;
        for (auto line : c.lines) {
            auto value = wendlow::json::try_parse_json(line);
            objects += value && value->is_object();
        }
        benchmark::DoNotOptimize(objects);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.payload));
}
BENCHMARK(BM_wendlow_try_parse_json)->Unit(benchmark::kMillisecond);

// What the readers add in front of the parser: the UTF-8 check and the trim.
void BM_wendlow_validate_trim_parse(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        std::size_t objects = 0;
        for (auto line : c.lines) {
            std::string text = wendlow::unicode::decode_utf8_lossy(line);
            auto value = wendlow::json::try_parse_json(wendlow::unicode::trim_unicode_whitespace(text));
            objects += value && value->is_object();
        }
        benchmark::DoNotOptimize(objects);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.payload));
}
BENCHMARK(BM_wendlow_validate_trim_parse)->Unit(benchmark::kMillisecond);

constexpr unsigned RAW_FLAGS = rapidjson::kParseNanAndInfFlag | rapidjson::kParseNumbersAsStringsFlag;

void BM_rapidjson_sax_null_insitu(benchmark::State& state) {
    const Corpus& c = corpus();
    std::string buffer;
    for (auto _ : state) {
        std::size_t ok = 0;
        for (auto line : c.lines) {
            buffer.assign(line);
            buffer.append(32, '\0');
            rapidjson::InsituStringStream stream(buffer.data());
            rapidjson::Reader reader;
            rapidjson::BaseReaderHandler<> handler;
            ok += !reader.Parse<RAW_FLAGS | rapidjson::kParseInsituFlag>(stream, handler).IsError();
        }
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.payload));
}
BENCHMARK(BM_rapidjson_sax_null_insitu)->Unit(benchmark::kMillisecond);

void BM_rapidjson_sax_null_copying(benchmark::State& state) {
    const Corpus& c = corpus();
    std::string buffer;
    for (auto _ : state) {
        std::size_t ok = 0;
        for (auto line : c.lines) {
            buffer.assign(line);
            buffer.append(32, '\0');
            rapidjson::StringStream stream(buffer.data());
            rapidjson::Reader reader;
            rapidjson::BaseReaderHandler<> handler;
            ok += !reader.Parse<RAW_FLAGS>(stream, handler).IsError();
        }
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.payload));
}
BENCHMARK(BM_rapidjson_sax_null_copying)->Unit(benchmark::kMillisecond);

#ifdef WENDLOW_HAVE_SIMDJSON
void BM_simdjson_dom(benchmark::State& state) {
    const Corpus& c = corpus();
    simdjson::dom::parser parser;
    for (auto _ : state) {
        std::size_t objects = 0;
        for (auto line : c.lines) {
            // Each line is followed by more of the corpus or its padding.
            auto doc = parser.parse(line.data(), line.size(), false);
            objects += !doc.error() && doc.value_unsafe().is_object();
        }
        benchmark::DoNotOptimize(objects);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.payload));
}
BENCHMARK(BM_simdjson_dom)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
