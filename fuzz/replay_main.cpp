// Replays fuzz seed corpora in the ordinary test run: every target's entry
// point is compiled under its own name, and `wendlow_fuzz_replay TARGET DIR`
// feeds each file of DIR to it once. A crash, sanitizer report or abort in a
// target fails the test, so a corpus input that once broke the code keeps
// guarding it without a fuzzing compiler.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using Target = int (*)(const std::uint8_t*, std::size_t);

extern "C" {
int fuzz_json_reader(const std::uint8_t*, std::size_t);
int fuzz_jsonl_adapters(const std::uint8_t*, std::size_t);
int fuzz_sqlite_stores(const std::uint8_t*, std::size_t);
int fuzz_profiles(const std::uint8_t*, std::size_t);
int fuzz_resume_template(const std::uint8_t*, std::size_t);
int fuzz_redaction(const std::uint8_t*, std::size_t);
int fuzz_timestamp_text(const std::uint8_t*, std::size_t);
int fuzz_cli_parser(const std::uint8_t*, std::size_t);
int fuzz_agent_readers(const std::uint8_t*, std::size_t);
}

int main(int argc, char** argv) {
    const std::map<std::string, Target> targets = {
        {"json_reader", fuzz_json_reader},         {"jsonl_adapters", fuzz_jsonl_adapters},
        {"sqlite_stores", fuzz_sqlite_stores},     {"profiles", fuzz_profiles},
        {"resume_template", fuzz_resume_template}, {"redaction", fuzz_redaction},
        {"timestamp_text", fuzz_timestamp_text},   {"cli_parser", fuzz_cli_parser},
        {"agent_readers", fuzz_agent_readers},
    };
    if (argc != 3 || !targets.contains(argv[1])) {
        std::fprintf(stderr, "usage: wendlow_fuzz_replay TARGET CORPUS_DIR\n");
        return 2;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[2]))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no corpus files in %s\n", argv[2]);
        return 1;
    }
    const Target target = targets.at(argv[1]);
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%zu input(s) replayed\n", files.size());
    return 0;
}
