// Throughput and peak memory of the JSONL readers, without a database: the
// Claude Code and Codex readers over the corpus of make_jsonl_corpus.py, and
// the Copilot, Gemini, Qwen and Kimi readers over that of make_agent_corpus.py.
//
//   jsonl_readers_bench CORPUS_DIR
//       every file under CORPUS_DIR/claude and CORPUS_DIR/codex: `wc -l` over
//       the same files as the floor, then the line splitter alone, the JSONL
//       reader alone, and each full reader; MB/s and records for each.
//   jsonl_readers_bench --agents AGENT_CORPUS_DIR
//       the session files of each later agent in its own layout: the JSONL
//       reader alone and the agent's reader (which also reads the files
//       beside a session: workspace.yaml, wire.jsonl, state.json ...); MB/s
//       count the session files.
//   jsonl_readers_bench --single FILE claude|codex
//       one file through one reader, then the process's peak resident memory,
//       which shows whether memory grows with the file.
//
// The page cache is warmed by a first `wc -l` pass so that every timed pass
// reads from memory.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "extract/jsonl_reader.hpp"
#include "sources/agent_readers.hpp"
#include "sources/jsonl_adapters.hpp"

namespace {

using namespace wendlow;
using Clock = std::chrono::steady_clock;

// Wall time and CPU time (user + system) of one pass. On a machine shared with
// other work, CPU time is the steadier figure; both are printed.
struct Pass {
    double seconds = 0;
    double cpu_seconds = 0;
    std::uint64_t items = 0;
};

double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::vector<std::string> jsonl_files(const std::string& dir) {
    std::vector<std::string> files;
    if (!std::filesystem::is_directory(dir)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".jsonl")
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::uint64_t total_bytes(const std::vector<std::string>& files) {
    std::uint64_t bytes = 0;
    for (const auto& f : files) bytes += std::filesystem::file_size(f);
    return bytes;
}

double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

template <typename Body>
Pass timed(const std::vector<std::string>& files, Body body) {
    Pass pass;
    auto start = Clock::now();
    double cpu_start = cpu_seconds(RUSAGE_SELF);
    for (const auto& f : files) pass.items += body(f);
    pass.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    pass.cpu_seconds = cpu_seconds(RUSAGE_SELF) - cpu_start;
    return pass;
}

Pass wc_pass(const std::vector<std::string>& files) {
    std::string command = "wc -l --";
    for (const auto& f : files) command += " '" + f + "'";
    command += " > /dev/null";
    Pass pass;
    auto start = Clock::now();
    double cpu_start = cpu_seconds(RUSAGE_CHILDREN);
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "wc failed\n");
    pass.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    pass.cpu_seconds = cpu_seconds(RUSAGE_CHILDREN) - cpu_start;
    return pass;
}

std::uint64_t count_lines(const std::string& path) {
    std::uint64_t n = 0;
    extract::for_each_line(path, [&](std::int64_t, std::string_view) {
        ++n;
        return true;
    });
    return n;
}

std::uint64_t count_rows(const std::string& path) {
    std::uint64_t n = 0;
    extract::read_jsonl(path, [&](std::int64_t, json::Json&&) {
        ++n;
        return true;
    });
    return n;
}

using Reader = std::function<void(const std::string&, const models::MessageSink&)>;

std::uint64_t count_records(const Reader& reader, const std::string& path) {
    std::uint64_t n = 0;
    reader(path, [&](models::ThreadMessage&&) {
        ++n;
        return true;
    });
    return n;
}

Reader reader_named(const std::string& name) {
    if (name == "codex") return sources::codex_messages;
    return sources::claude_messages;
}

void report(const char* what, const Pass& pass, std::uint64_t bytes, const char* unit) {
    double mb = static_cast<double>(bytes) / 1e6;
    std::printf("  %-18s wall %6.2f s %7.1f MB/s   cpu %6.2f s %7.1f MB/s  %8llu %s\n", what, pass.seconds,
                mb / pass.seconds, pass.cpu_seconds, mb / pass.cpu_seconds,
                static_cast<unsigned long long>(pass.items), unit);
}

int run_corpus(const std::string& root) {
    for (const std::string source : {"claude", "codex"}) {
        std::vector<std::string> files = jsonl_files(root + "/" + source);
        if (files.empty()) {
            std::fprintf(stderr, "no files under %s/%s\n", root.c_str(), source.c_str());
            return 1;
        }
        std::uint64_t bytes = total_bytes(files);
        std::printf("%s: %zu files, %.1f MB\n", source.c_str(), files.size(),
                    static_cast<double>(bytes) / 1e6);
        wc_pass(files);  // warms the page cache
        report("wc -l (floor)", wc_pass(files), bytes, "");
        report("line splitter", timed(files, count_lines), bytes, "lines");
        report("read_jsonl", timed(files, count_rows), bytes, "rows");
        Reader reader = reader_named(source);
        report((source + "_messages").c_str(),
               timed(files, [&](const std::string& f) { return count_records(reader, f); }), bytes,
               "records");
    }
    std::printf("peak resident memory: %.1f MiB\n", peak_rss_mib());
    return 0;
}

// Each later agent's session files, named as its catalogue entry finds them.
struct AgentCorpus {
    const char* source;
    const char* folder;
    const char* file_name;  // "" for every *.jsonl below the folder
    Reader reader;
};

std::vector<std::string> named_files(const std::string& dir, const std::string& name) {
    std::vector<std::string> files;
    for (const std::string& file : jsonl_files(dir))
        if (name.empty() || std::filesystem::path(file).filename() == name) files.push_back(file);
    return files;
}

int run_agents(const std::string& root) {
    const AgentCorpus corpora[] = {
        {"copilot", "copilot/session-state", "events.jsonl", sources::copilot_messages},
        {"gemini", "gemini/.gemini/tmp", "", sources::gemini_messages},
        {"qwen", "qwen/projects", "", sources::qwen_messages},
        {"kimi", "kimi/sessions", "context.jsonl", sources::kimi_messages},
    };
    for (const AgentCorpus& corpus : corpora) {
        std::vector<std::string> files = named_files(root + "/" + corpus.folder, corpus.file_name);
        if (files.empty()) {
            std::fprintf(stderr, "no files under %s/%s\n", root.c_str(), corpus.folder);
            return 1;
        }
        std::uint64_t bytes = total_bytes(files);
        std::printf("%s: %zu files, %.1f MB\n", corpus.source, files.size(),
                    static_cast<double>(bytes) / 1e6);
        wc_pass(files);  // warms the page cache
        report("read_jsonl", timed(files, count_rows), bytes, "rows");
        report((std::string(corpus.source) + "_messages").c_str(),
               timed(files, [&](const std::string& f) { return count_records(corpus.reader, f); }), bytes,
               "records");
    }
    std::printf("peak resident memory: %.1f MiB\n", peak_rss_mib());
    return 0;
}

int run_single(const std::string& path, const std::string& source) {
    std::vector<std::string> files = {path};
    std::uint64_t bytes = total_bytes(files);
    Reader reader = reader_named(source);
    Pass pass = timed(files, [&](const std::string& f) { return count_records(reader, f); });
    std::printf("%s (%.1f MB) through %s_messages:\n", path.c_str(), static_cast<double>(bytes) / 1e6,
                source.c_str());
    report((source + "_messages").c_str(), pass, bytes, "records");
    std::printf("peak resident memory: %.1f MiB\n", peak_rss_mib());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::string(argv[1]) == "--single") return run_single(argv[2], argv[3]);
        if (argc == 3 && std::string(argv[1]) == "--agents") return run_agents(argv[2]);
        if (argc == 2) return run_corpus(argv[1]);
        std::fprintf(stderr,
                     "usage: jsonl_readers_bench CORPUS_DIR | --agents AGENT_CORPUS_DIR | --single FILE "
                     "claude|codex\n");
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "jsonl_readers_bench: %s\n", error.what());
        return 1;
    }
}
