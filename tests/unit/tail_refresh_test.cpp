// A run that reads transcripts on from where they stopped must leave the
// index as a run over the same files into an empty index would: the same
// rows (every column but the id), file records, full-text statistics, term
// index and search results. A random sequence of changes is applied to a
// small home (appends of whole and half lines, a cut inside a multi-byte
// character, the rest of a half line, same-size edits, truncation, a file
// replaced by a larger one, --force and --reset), and after every run the
// index is compared with one built from nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../support/index_picture.hpp"
#include "../support/temp_dir.hpp"
#include "refresh/pipeline.hpp"
#include "search/session_search.hpp"
#include "store/term_index.hpp"
#include "store/thread_store.hpp"

namespace fs = std::filesystem;
using namespace wendlow::refresh;
using wendlow::sqlite::Database;
using wendlow::sqlite::Statement;
using wendlow::store::ThreadStore;
using wendlow::testing::check_term_index;
using wendlow::testing::index_picture;
using wendlow::testing::search_picture;

namespace {

const std::vector<std::string> QUERIES = {"alpha",       "error message", "parser",
                                          "retry cache", "zeta",          "pasrer"};
const std::vector<std::string> WORDS = {"alpha", "béta",  "gamma", "error",  "message", "parser", "socket",
                                        "retry", "cache", "ünï",   "deploy", "zeta",    "kernel", "✓"};

std::string random_text(std::mt19937& random) {
    std::string text;
    const int words = 1 + static_cast<int>(random() % 10);
    for (int i = 0; i < words; ++i) text += (i ? " " : "") + WORDS[random() % WORDS.size()];
    return text;
}

// One line of the given kind of file, line end included.
std::string random_line(std::mt19937& random, const std::string& kind, std::int64_t serial) {
    const std::string text = random_text(random);
    const std::string id = std::to_string(serial);
    if (kind == "codex") {
        switch (random() % 4) {
            case 0:
                return R"({"type":"turn_context","payload":{"cwd":"/w/)" + WORDS[random() % 4] + "\"}}\n";
            case 1:
                return R"({"type":"session_meta","payload":{"id":"S)" + id +
                       R"(","cwd":"/w/p"}})"
                       "\n";
            default:
                return R"({"type":"response_item","payload":{"type":"message","role":")" +
                       std::string(random() % 2 ? "user" : "assistant") + R"(","content":")" + text +
                       "\"}}\n";
        }
    }
    if (kind == "claude") {
        return R"({"sessionId":"C)" + std::to_string(random() % 3) + R"(","cwd":"/w/)" + WORDS[random() % 3] +
               R"(","type":"user","message":{"role":")" + std::string(random() % 2 ? "user" : "assistant") +
               R"(","content":")" + text + R"("},"uuid":"u)" + id + "\"}\n";
    }
    return R"({"text":")" + text + R"(","title":")" + WORDS[random() % WORDS.size()] + "\"}" +
           (random() % 5 == 0 ? "\r\n" : "\n");
}

}  // namespace

TEST(TailRefresh, RandomChangesLeaveTheIndexAsAFreshIndexWould) {
    const wendlow::testing::TempDir dir("tail-refresh");
    const fs::path root = dir.root();
    const fs::path home = root / "home";
    const fs::path extra = root / "extra";
    struct File {
        fs::path path;
        std::string kind;
        std::string content;    // what the file holds
        std::string held_back;  // the rest of a line cut short
    };
    std::vector<File> files = {
        {home / ".codex/sessions/2024/a.jsonl", "codex", "", ""},
        {home / ".codex/sessions/2024/b.jsonl", "codex", "", ""},
        {home / ".claude/projects/p/c.jsonl", "claude", "", ""},
        {extra / "d.jsonl", "custom", "", ""},
        {extra / "e.jsonl", "custom", "", ""},
    };
    std::mt19937 random(5);
    std::int64_t serial = 0;
    auto save = [](const File& file) {
        fs::create_directories(file.path.parent_path());
        std::ofstream(file.path, std::ios::binary | std::ios::trunc) << file.content;
    };
    auto append = [](const File& file, const std::string& bytes) {
        std::ofstream(file.path, std::ios::binary | std::ios::app) << bytes;
    };
    for (File& file : files) {
        for (int i = 0; i < 8; ++i) file.content += random_line(random, file.kind, ++serial);
        save(file);
    }
    const std::vector<std::string> sources = {"codex", "claude"};
    const std::vector<std::string> include = {extra.string()};
    const std::string db_path = (root / "index.sqlite").string();
    ThreadStore store(db_path);
    int tail_reads = 0;
    for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Force force = Force::No;
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int change = 0; change < changes; ++change) {
            File& file = files[random() % files.size()];
            const int kind = static_cast<int>(random() % 10);
            if (!file.held_back.empty() && kind < 5) {
                // The rest of a line cut short.
                append(file, file.held_back);
                file.content += file.held_back;
                file.held_back.clear();
                continue;
            }
            switch (kind) {
                case 0:
                case 1:
                case 2: {
                    std::string lines;
                    const int count = 1 + static_cast<int>(random() % 3);
                    for (int i = 0; i < count; ++i) lines += random_line(random, file.kind, ++serial);
                    append(file, lines);
                    file.content += lines;
                    break;
                }
                case 3: {
                    // Half a line, cut anywhere: inside a character too.
                    if (!file.held_back.empty()) break;
                    const std::string line = random_line(random, file.kind, ++serial);
                    const std::size_t cut = 1 + random() % (line.size() - 1);
                    append(file, line.substr(0, cut));
                    file.content += line.substr(0, cut);
                    file.held_back = line.substr(cut);
                    break;
                }
                case 4: {
                    // The same size, one byte changed in place.
                    if (file.content.size() < 20) break;
                    const std::size_t at = random() % file.content.size();
                    if (file.content[at] == 'a') {
                        file.content[at] = 'e';
                    } else if (file.content[at] == 'e') {
                        file.content[at] = 'a';
                    }
                    std::fstream out(file.path, std::ios::binary | std::ios::in | std::ios::out);
                    out.seekp(static_cast<std::streamoff>(at));
                    out.put(file.content[at]);
                    break;
                }
                case 5: {
                    // Cut back to an earlier line end.
                    const std::size_t end = file.content.rfind('\n', file.content.size() / 2);
                    file.content.resize(end == std::string::npos ? 0 : end + 1);
                    file.held_back.clear();
                    fs::resize_file(file.path, file.content.size());
                    break;
                }
                case 6: {
                    // Another, larger file under the same name.
                    std::string other;
                    while (other.size() <= file.content.size() + 10)
                        other += random_line(random, file.kind, ++serial);
                    file.content = other;
                    file.held_back.clear();
                    const fs::path next = file.path.string() + ".next";
                    std::ofstream(next, std::ios::binary) << other;
                    fs::rename(next, file.path);
                    break;
                }
                case 7:
                    force = Force::Yes;
                    break;
                case 8:
                    store.reset();
                    break;
                default: {
                    // Grows by whole lines without a line end at the last one.
                    const std::string line = random_line(random, file.kind, ++serial);
                    if (!file.held_back.empty()) break;
                    const std::string bare = line.substr(0, line.find_last_not_of("\r\n") + 1);
                    append(file, bare);
                    file.content += bare;
                    file.held_back = line.substr(bare.size());
                    break;
                }
            }
        }
        // A file read on from where it stopped keeps its first rows' ids.
        const std::string per_file = "SELECT path, min(id), count(*) FROM messages GROUP BY path";
        std::map<std::string, std::pair<std::string, std::string>> before;
        {
            Statement query(store.conn(), per_file);
            while (query.step()) before[query.text(0)] = {query.text(1), query.text(2)};
        }
        const RefreshReport report =
            refresh_store(store, sources, {}, home.string(), std::nullopt, force, std::nullopt, include);
        EXPECT_TRUE(report.errors.empty());
        {
            Statement query(store.conn(), per_file);
            while (query.step()) {
                const auto it = before.find(query.text(0));
                if (it != before.end() && it->second.first == query.text(1) &&
                    it->second.second != query.text(2))
                    ++tail_reads;
            }
        }
        store.conn().exec("INSERT INTO messages_fts(messages_fts, rank) VALUES('integrity-check', 1)");

        // A fresh index of the same files.
        const std::string fresh_path = (root / ("fresh" + std::to_string(run) + ".sqlite")).string();
        {
            ThreadStore fresh(fresh_path);
            refresh_store(fresh, sources, {}, home.string(), std::nullopt, Force::No, std::nullopt, include);
            EXPECT_EQ(index_picture(store), index_picture(fresh));
            EXPECT_EQ(search_picture(store, QUERIES), search_picture(fresh, QUERIES));
            check_term_index(store);
        }
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(fresh_path + suffix);
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(tail_reads, 0);
}
