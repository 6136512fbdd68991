// A run that reads its files on threads ends with the very index a run on
// one thread writes: every table's rows in rowid order, the full-text
// index's own tables and the word and term indexes included, and the same
// report, with its error lines in the same order. Homes are made at random:
// many small sessions, large ones that fill the batch inside themselves,
// lines that cannot be read, and files that fail outright. The same holds
// for a run into an empty index that does not ask the store about files it
// cannot hold yet, against one that asks about each.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../support/report_picture.hpp"
#include "../support/temp_dir.hpp"
#include "refresh/pipeline.hpp"
#include "sqlite/connection.hpp"
#include "store/thread_store.hpp"

namespace fs = std::filesystem;
using namespace wendlow::refresh;
using wendlow::sqlite::Statement;
using wendlow::store::ThreadStore;

namespace {

const std::vector<std::string> WORDS = {"alpha", "gamma", "error", "parser", "socket", "zeta",
                                        "build", "flaky", "merge", "token",  "naïve",  "日本語の文"};

std::string words(std::mt19937& random, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? " " : "") + WORDS[random() % WORDS.size()];
    return text;
}

std::string claude_line(std::mt19937& random, const std::string& session, std::int64_t serial) {
    return R"({"sessionId":")" + session + R"(","cwd":"/w/p)" + std::to_string(random() % 3) +
           R"(","type":")" + (serial % 2 ? "user" : "assistant") + R"(","message":{"role":")" +
           (serial % 2 ? "user" : "assistant") + R"(","content":")" + words(random, 1 + random() % 30) + " " +
           std::to_string(serial) + R"("},"uuid":"u)" + std::to_string(serial) +
           R"(","timestamp":"2024-05-0)" + std::to_string(1 + random() % 9) + "T10:00:00Z\"}\n";
}

std::string codex_lines(std::mt19937& random, const std::string& session, int messages,
                        std::int64_t& serial) {
    std::string text = R"({"type":"session_meta","payload":{"id":")" + session +
                       R"(","cwd":"/w/c"}})"
                       "\n";
    for (int i = 0; i < messages; ++i) {
        text += R"({"type":"response_item","payload":{"type":"message","role":"user","content":")" +
                words(random, 1 + random() % 20) + " " + std::to_string(++serial) + "\"}}\n";
    }
    return text;
}

// A home of `files` sessions at random.
void make_home(const fs::path& home, const fs::path& extra, std::mt19937& random, int files) {
    std::int64_t serial = 0;
    for (int i = 0; i < files; ++i) {
        const int kind = static_cast<int>(random() % 10);
        const std::string name = "s" + std::to_string(i);
        if (kind < 5) {
            const fs::path file =
                home / ".claude/projects" / ("p" + std::to_string(i % 4)) / (name + ".jsonl");
            fs::create_directories(file.parent_path());
            std::ofstream out(file, std::ios::binary);
            // Now and then a session long enough to fill the batch inside itself.
            const int lines = random() % 12 == 0 ? 400 + static_cast<int>(random() % 400)
                                                 : 1 + static_cast<int>(random() % 12);
            for (int line = 0; line < lines; ++line) {
                if (random() % 40 == 0) out << "{not json at all\n";
                out << claude_line(random, "C" + std::to_string(i % 7), ++serial);
            }
        } else if (kind < 8) {
            const fs::path file = home / ".codex/sessions/2024/05/01" / ("rollout-" + name + ".jsonl");
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary)
                << codex_lines(random, "X" + name, 1 + random() % 15, serial);
        } else if (kind == 8) {
            // An archive that is not zstd fails as a whole, in whichever thread reads it.
            const fs::path file = home / ".codex/archived_sessions" / ("rollout-" + name + ".jsonl.zst");
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << "not zstd " << words(random, 5);
        } else {
            fs::create_directories(extra);
            std::ofstream out(extra / (name + ".jsonl"), std::ios::binary);
            for (int line = 0; line < 1 + static_cast<int>(random() % 6); ++line)
                out << R"({"text":")" << words(random, 1 + random() % 10) << " " << ++serial << "\"}\n";
        }
    }
}

std::string cell(Statement& query, int column) {
    if (query.is_null(column)) return "NULL";
    return query.text(column);
}

// Every row of every table, in rowid order (key order for the tables
// without one): the full-text index's shadow tables too. The times a run
// writes when it records a file are left out.
std::vector<std::string> every_row(ThreadStore& store) {
    std::vector<std::string> rows;
    std::vector<std::pair<std::string, bool>> tables;
    {
        Statement list(store.conn(),
                       "SELECT name, sql LIKE '%WITHOUT ROWID%' FROM sqlite_master WHERE type = 'table' "
                       "AND sql NOT LIKE 'CREATE VIRTUAL TABLE%' ORDER BY name");
        while (list.step()) tables.emplace_back(list.text(0), list.integer(1) != 0);
    }
    for (const auto& [table, without_rowid] : tables) {
        std::vector<std::string> columns;
        {
            Statement info(store.conn(), "SELECT name FROM pragma_table_info(?1)");
            info.bind(1, table);
            while (info.step()) columns.push_back(info.text(0));
        }
        std::string select = without_rowid ? "SELECT NULL" : "SELECT rowid";
        for (const std::string& column : columns)
            select += column == "indexed_at" ? ", NULL" : ", quote(\"" + column + "\")";
        select += " FROM \"" + table + "\" ORDER BY " + (without_rowid ? "1" : "rowid");
        if (without_rowid)
            for (std::size_t i = 2; i <= columns.size() + 1; ++i) select += ", " + std::to_string(i);
        Statement query(store.conn(), select);
        while (query.step()) {
            std::string row = table;
            for (int i = 0; i < query.column_count(); ++i) row += "|" + cell(query, i);
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

}  // namespace

TEST(ThreadedFill, EndsWithTheIndexOfARunOnOneThread) {
    std::mt19937 random(23);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const wendlow::testing::TempDir dir("threaded-fill");
        const fs::path home = dir.root() / "home";
        const fs::path extra = dir.root() / "extra";
        make_home(home, extra, random, 20 + static_cast<int>(random() % 60));
        const std::vector<std::string> include =
            fs::exists(extra) ? std::vector<std::string>{extra.string()} : std::vector<std::string>{};
        BatchLimits one;
        one.between_files = 1 + random() % 300;
        one.inside_file = one.between_files + random() % 300;
        one.read_threads = 1;
        BatchLimits many = one;
        many.read_threads = 2 + random() % 7;
        // Every file read ahead, or only those past a few kilobytes.
        many.read_ahead_min_bytes = random() % 2 == 0 ? 0 : 2000;
        SCOPED_TRACE("threads " + std::to_string(many.read_threads));
        ThreadStore single((dir.root() / "single.sqlite").string());
        ThreadStore threaded((dir.root() / "threaded.sqlite").string());
        const std::vector<std::string> sources = {"claude", "codex"};
        auto both = [&](Force force) {
            const RefreshReport a = refresh_store(single, sources, {}, home.string(), std::nullopt, force,
                                                  std::nullopt, include, nullptr, one);
            const RefreshReport b = refresh_store(threaded, sources, {}, home.string(), std::nullopt, force,
                                                  std::nullopt, include, nullptr, many);
            EXPECT_EQ(wendlow::testing::report_picture(a), wendlow::testing::report_picture(b));
            EXPECT_EQ(every_row(single), every_row(threaded));
        };
        both(Force::No);  // the first fill
        ASSERT_FALSE(::testing::Test::HasFailure());
        // Then every file again, some of them grown or cut.
        for (const auto& entry : fs::recursive_directory_iterator(dir.root())) {
            if (!entry.is_regular_file() || entry.path().extension() != ".jsonl" || random() % 3 != 0)
                continue;
            std::ofstream out(entry.path(),
                              std::ios::binary | (random() % 2 ? std::ios::app : std::ios::trunc));
            out << R"({"text":"grown )" << words(random, 3) << "\"}\n";
        }
        both(Force::Yes);
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(FillOfNewFiles, EndsWithTheIndexOfARunThatAsksTheStoreAboutEachFile) {
    std::mt19937 random(41);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const wendlow::testing::TempDir dir("new-files-fill");
        const fs::path home = dir.root() / "home";
        const fs::path extra = dir.root() / "extra";
        make_home(home, extra, random, 20 + static_cast<int>(random() % 60));
        std::vector<std::string> include;
        if (fs::exists(extra)) include.push_back(extra.string());
        // Now and then a Claude session given with --include too, under the
        // other source, or the folder and one of its files given twice.
        if (random() % 2 == 0 && fs::exists(home / ".claude/projects/p0"))
            include.push_back((home / ".claude/projects/p0").string());
        if (random() % 3 == 0 && fs::exists(extra)) {
            include.push_back(extra.string());
            include.push_back(fs::directory_iterator(extra)->path().string());
        }
        BatchLimits asking;
        asking.between_files = 1 + random() % 300;
        asking.inside_file = asking.between_files + random() % 300;
        asking.read_threads = 1 + random() % 4;
        asking.look_up_new_files = true;
        BatchLimits trusting = asking;
        trusting.look_up_new_files = false;
        ThreadStore plain((dir.root() / "plain.sqlite").string());
        ThreadStore fast((dir.root() / "fast.sqlite").string());
        const std::vector<std::string> sources = {"claude", "codex"};
        auto both = [&](Force force, Reset reset) {
            const RefreshReport a = refresh_store(plain, sources, {}, home.string(), std::nullopt, force,
                                                  std::nullopt, include, nullptr, asking, Prune::Yes, reset);
            const RefreshReport b =
                refresh_store(fast, sources, {}, home.string(), std::nullopt, force, std::nullopt, include,
                              nullptr, trusting, Prune::Yes, reset);
            EXPECT_EQ(wendlow::testing::report_picture(a), wendlow::testing::report_picture(b));
            EXPECT_EQ(every_row(plain), every_row(fast));
        };
        auto change_some_files = [&] {
            for (const auto& entry : fs::recursive_directory_iterator(dir.root())) {
                if (!entry.is_regular_file() || entry.path().extension() != ".jsonl" || random() % 3 != 0)
                    continue;
                std::ofstream out(entry.path(),
                                  std::ios::binary | (random() % 2 ? std::ios::app : std::ios::trunc));
                out << R"({"text":"grown )" << words(random, 3) << "\"}\n";
            }
        };
        both(Force::No, Reset::No);  // the first fill
        ASSERT_FALSE(::testing::Test::HasFailure());
        change_some_files();
        both(Force::No, Reset::No);  // a run that finds rows
        change_some_files();
        both(random() % 2 ? Force::Yes : Force::No, Reset::Yes);  // emptied, then filled again
        if (::testing::Test::HasFailure()) return;
    }
}
