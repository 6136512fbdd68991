// Codex's archived threads: the zstd form of a rollout read as its plain
// form is, where the Codex folder is ($CODEX_HOME), which archived files are
// listed, and the names session_index.jsonl gives threads. Real rollouts
// come through WENDLOW_REAL_SAMPLES (those tests skip when it is unset).

#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "../support/real_samples.hpp"
#include "../support/records.hpp"
#include "../support/temp_dir.hpp"
#include "extract/jsonl_reader.hpp"
#include "json/json.hpp"
#include "models/message_sink.hpp"
#include "paths/locations.hpp"
#include "sources/catalogue.hpp"
#include "sources/codex_locations.hpp"
#include "sources/jsonl_adapters.hpp"
#include "sources/tail_reading.hpp"

namespace {

namespace fs = std::filesystem;
namespace sources = wendlow::sources;
namespace extract = wendlow::extract;
using wendlow::models::ReadError;
using wendlow::models::ThreadMessage;
using wendlow::testing::collect;
using wendlow::testing::real_sample;
using wendlow::testing::TempDir;

// Binary mode keeps "\r\n" as it is on platforms that translate line ends. A file that cannot be
// opened gives an empty string and no error, so callers must check for that.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Gives one complete zstd frame. ZSTD_compressBound is the largest size the result can take, so
// the buffer cannot be too small, and the resize cuts it to the bytes written. An empty input
// still makes a frame of a few bytes, and frames joined end to end form a valid stream.
std::string compressed(const std::string& plain, int level = 3) {
    std::string out(ZSTD_compressBound(plain.size()), '\0');
    const std::size_t size = ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), level);
    EXPECT_FALSE(ZSTD_isError(size));
    out.resize(size);
    return out;
}

struct Line {
    std::int64_t number;
    std::string text;
    std::uint64_t end;
    bool settled;
};

// Reads from the default LinePoint, the start of the file. The text is copied out of each span, so
// lines can be compared after the reader has returned.
std::vector<Line> lines_of(const std::string& path) {
    std::vector<Line> lines;
    extract::for_each_line_from(path, extract::LinePoint{}, [&](const extract::LineSpan& span) {
        lines.push_back(Line{span.number, std::string(span.text), span.end, span.settled});
        return true;
    });
    return lines;
}

bool same_lines(const std::vector<Line>& a, const std::vector<Line>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].number != b[i].number || a[i].text != b[i].text || a[i].end != b[i].end ||
            a[i].settled != b[i].settled)
            return false;
    }
    return true;
}

const std::string ROLLOUT = "rollout-2025-12-10-019b06aa-d59e-79a1-8d46-96c7c5dd63ca";
const std::string ROLLOUT_ID = "019b06aa-d59e-79a1-8d46-96c7c5dd63ca";

}  // namespace

// Every line, number, offset and line end of a zstd file is the plain file's:
// line ends of every kind, lines across the expander's blocks, several
// frames, an empty file, a last line without its end.
TEST(CodexArchive, AZstdFileGivesTheLinesOfItsPlainForm) {
    const TempDir dir("codex-zstd-lines");
    std::mt19937 random(11);
    std::string long_lines;
    for (int i = 0; i < 40; ++i) {
        // The filler is 1,000 to 300,999 letters long, so a line can be longer than zstd's largest
        // block of 128 KiB and has to be joined from several. The letter changes with i, so a
        // piece taken from a neighbouring line fails the comparison.
        long_lines += "{\"n\": " + std::to_string(i) + ", \"t\": \"" +
                      std::string(1000 + random() % 300000, static_cast<char>('a' + i % 26)) + "\"}";
        // Line ends rotate: i = 0 ends in "\r\n", 1 in "\n", 2 in "\r". The next line begins with
        // "{", so a lone "\r" is not taken for half of a "\r\n".
        long_lines += i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r";
    }
    struct Case {
        const char* name;
        std::vector<std::string> frames;  // each compressed on its own, then joined
    };
    // The "empty" case still has a frame, so its packed file is not zero bytes long. "mixed ends"
    // has an empty second line and stops at a lone "\r", where the end of the file comes instead
    // of a possible "\n". In the split case the line {"b": 2} exists only once the two frames are
    // joined.
    const std::vector<Case> cases = {
        {"empty", {""}},
        {"one line, no end", {"{\"a\": 1}"}},
        {"mixed ends", {"{\"a\": 1}\r\n\n{\"b\": 2}\r{\"c\": 3}\n{\"d\": 4}\r"}},
        {"long lines across blocks", {long_lines}},
        {"a line split between frames", {"{\"a\": 1}\n{\"b\":", " 2}\n{\"c\": 3}\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string plain;
        std::string packed;
        for (const std::string& frame : c.frames) {
            plain += frame;
            packed += compressed(frame);
        }
        const std::string plain_path = (dir.root() / "t.jsonl").string();
        const std::string packed_path = plain_path + ".zst";
        write_bytes(plain_path, plain);
        write_bytes(packed_path, packed);
        EXPECT_TRUE(same_lines(lines_of(packed_path), lines_of(plain_path)));
    }
}

// A zstd file cut short or not zstd at all: the lines before the fault are
// given, then one ReadError naming the file; a later start is refused
// before reading, so the refresh reads the file whole.
TEST(CodexArchive, AFaultyZstdFileGivesItsEarlierLinesThenOneError) {
    const TempDir dir("codex-zstd-faults");
    std::string plain;
    for (int i = 0; i < 2000; ++i)
        plain += "{\"n\": " + std::to_string(i) + ", \"pad\": \"" + std::string(300, 'x') + "\"}\n";
    // The text is 644,890 bytes, several zstd blocks of at most 128 KiB, so half of the packed
    // bytes can still expand to some whole lines before the data runs out.
    const std::string packed = compressed(plain, 1);
    const std::string cut = (dir.root() / "cut.jsonl.zst").string();
    write_bytes(cut, packed.substr(0, packed.size() / 2));
    std::int64_t seen = 0;
    try {
        extract::for_each_line(cut, [&](std::int64_t number, std::string_view) {
            // Numbers must run 1, 2, 3 without gap or repeat; seen ends as the count of lines
            // given before the error.
            EXPECT_EQ(number, ++seen);
            return true;
        });
        ADD_FAILURE() << "no error";
    } catch (const ReadError& error) {
        EXPECT_EQ(std::string(error.what()), "cannot read " + cut + ": zstd data cut short");
    }
    EXPECT_GT(seen, 0);
    EXPECT_LT(seen, 2000);

    const std::string junk = (dir.root() / "junk.jsonl.zst").string();
    // Plain JSON lines under a .zst name: the expected error shows that the name has the file read
    // as zstd, with no falling back to the plain form.
    write_bytes(junk, plain.substr(0, 4000));
    EXPECT_THROW(
        {
            try {
                extract::for_each_line(junk, [](std::int64_t, std::string_view) { return true; });
            } catch (const ReadError& error) {
                EXPECT_EQ(std::string(error.what()), "cannot read " + junk + ": not valid zstd data");
                // Without the rethrow the inner catch would swallow the error, and EXPECT_THROW
                // would report that nothing was thrown.
                throw;
            }
        },
        ReadError);

    const std::string whole = (dir.root() / "whole.jsonl.zst").string();
    write_bytes(whole, packed);
    // This file is intact, so the exception can come only from the start point. Its type is
    // std::invalid_argument, where damaged data gives ReadError.
    EXPECT_THROW(extract::for_each_line_from(whole, extract::LinePoint{10, 1},
                                             [](const extract::LineSpan&) { return true; }),
                 std::invalid_argument);
}

// The real rollout archived and compressed reads exactly as it does live:
// the whole reading, and the resumable reader from the start.
TEST(CodexArchive, TheRealRolloutCompressedReadsAsItDoesPlain) {
    REQUIRE_REAL_SAMPLES();
    const TempDir dir("codex-zstd-real");
    const std::vector<std::string> names = {"codex/codex-session-simple.jsonl",
                                            "codex/codex-session-updated.jsonl",
                                            "codex/" + ROLLOUT + ".extracted.jsonl"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string plain = read_bytes(real_sample(name));
        // read_bytes gives an empty string for a file it cannot open; stopping here keeps a
        // missing sample from being compared as two empty files.
        ASSERT_FALSE(plain.empty());
        const std::string plain_path = (dir.root() / "archived_sessions" / "r.jsonl").string();
        write_bytes(plain_path, plain);
        write_bytes(plain_path + ".zst", compressed(plain));
        const std::vector<ThreadMessage> expected = collect(sources::codex_messages, plain_path);
        std::vector<ThreadMessage> got = collect(sources::codex_messages, plain_path + ".zst");
        // Two readings that both gave nothing would otherwise pass. The size check that follows is
        // an ASSERT because the loop uses one index for both vectors.
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].path, plain_path + ".zst");
            const ThreadMessage& a = got[i];
            const ThreadMessage& b = expected[i];
            EXPECT_EQ(std::tie(a.source, a.thread_id, a.message_id, a.line, a.timestamp, a.role, a.cwd,
                               a.title, a.text),
                      std::tie(b.source, b.thread_id, b.message_id, b.line, b.timestamp, b.role, b.cwd,
                               b.title, b.text))
                << i;
            EXPECT_EQ(wendlow::json::to_json_line(a.metadata), wendlow::json::to_json_line(b.metadata));
        }
        const sources::ResumableReader reader = sources::builtin_resumable_reader("codex");
        std::size_t resumed = 0;
        const sources::ReadResume stopped = reader(plain_path + ".zst", sources::ReadResume{},
                                                   [&](ThreadMessage&&) { return ++resumed, true; });
        EXPECT_EQ(resumed, expected.size());
        EXPECT_EQ(stopped.records, static_cast<std::int64_t>(expected.size()));
        // The point where the first reading stopped is refused as a new start, though the default
        // ReadResume was accepted: a compressed rollout is read whole or not at all.
        EXPECT_THROW(reader(plain_path + ".zst", stopped, [](ThreadMessage&&) { return true; }),
                     std::invalid_argument);
    }
}

// Which files are Codex's: $CODEX_HOME (else ~/.codex) with its live and
// archived rollouts; an archived .zst only when its plain file is gone; the
// compressor's temporary files and lock never.
TEST(CodexArchive, ListsLiveAndArchivedRolloutsOfTheCodexFolder) {
    const TempDir dir("codex-listing");
    const fs::path home = dir.root() / "home";
    const fs::path own = dir.root() / "own-codex";
    // Both folders get the same files, so a listing that took in the wrong folder, or both, would
    // not match the three paths under one root.
    for (const fs::path& root : {home / ".codex", own}) {
        write_bytes((root / "sessions/2026/01/02/rollout-a.jsonl").string(), "{}\n");
        write_bytes((root / "archived_sessions/rollout-b.jsonl").string(), "{}\n");
        write_bytes((root / "archived_sessions/rollout-b.jsonl.zst").string(), "x");
        // No plain rollout-c.jsonl stands beside it, so the packed file is listed, while
        // rollout-b.jsonl hides its own .zst. The content "x" is not zstd data, so the listing
        // cannot depend on expanding the file.
        write_bytes((root / "archived_sessions/rollout-c.jsonl.zst").string(), "x");
        write_bytes((root / "archived_sessions/rollout-compress-c.tmp").string(), "x");
        write_bytes((root / ".tmp/rollout-compression.lock").string(), "");
        write_bytes((root / "session_index.jsonl").string(), "{}\n");
    }
    const auto listed = [&](const wendlow::paths::Environment& env) {
        return sources::source_paths("codex", home.string(), env, wendlow::paths::PathStyle::Posix);
    };
    const auto expected = [](const fs::path& root) {
        return std::vector<std::string>{(root / "sessions/2026/01/02/rollout-a.jsonl").string(),
                                        (root / "archived_sessions/rollout-b.jsonl").string(),
                                        (root / "archived_sessions/rollout-c.jsonl.zst").string()};
    };
    EXPECT_EQ(listed({}), expected(home / ".codex"));
    EXPECT_EQ(listed({{"CODEX_HOME", ""}}), expected(home / ".codex"));
    EXPECT_EQ(listed({{"CODEX_HOME", own.string()}}), expected(own));
}

// A name given in session_index.jsonl titles every record of its thread,
// live or archived; the last line for a thread wins, an empty name gives the
// title back; lines that are not objects of text are passed over; an index
// that changes is read again.
TEST(CodexArchive, SessionIndexNamesTitleTheirThreads) {
    const TempDir dir("codex-names");
    const fs::path root = dir.root() / ".codex";
    // Builds two lines, the session's id and folder, then one user message. The id and prompt go
    // in unescaped, so they must hold no quotes or backslashes.
    const auto rollout = [](const std::string& id, const std::string& prompt) {
        return R"({"type": "session_meta", "payload": {"id": ")" + id +
               R"(", "cwd": "/w/app"}})"
               "\n"
               R"({"type": "response_item", "payload": {"type": "message", "role": "user", "content": [{"type": "input_text", "text": ")" +
               prompt +
               R"("}]}})"
               "\n";
    };
    const std::string live = (root / "sessions/2026/01/02/rollout-1.jsonl").string();
    const std::string archived = (root / "archived_sessions/rollout-2.jsonl").string();
    const std::string other = (root / "archived_sessions/rollout-3.jsonl").string();
    write_bytes(live, rollout("t-1", "first prompt"));
    write_bytes(archived, rollout("t-2", "second prompt"));
    write_bytes(other, rollout("t-3", "third prompt"));
    const std::string index = (root / "session_index.jsonl").string();
    // t-1 is named twice and the later "release notes" wins. The name of t-3 is a number, so that
    // line is passed over and its first prompt stays the title. The last line is cut off inside
    // its string, as if still being written, and must not replace "archived plan" for t-2.
    write_bytes(index, R"({"id": "t-1", "thread_name": "old name", "updated_at": "2026-01-02T00:00:00Z"})"
                       "\n"
                       R"({"id": "t-2", "thread_name": "archived plan"})"
                       "\n"
                       R"({"id": "t-1", "thread_name": "release notes"})"
                       "\n"
                       R"({"id": "t-3", "thread_name": 7})"
                       "\n"
                       "not json\n[1, 2]\n"
                       R"({"id": "t-2", "thread_name": "archived pl)");
    // Looks at the first record only. "(none)" stands for a file without records, so that a
    // failure can be told from an empty title.
    const auto title = [](const std::string& path) {
        const std::vector<ThreadMessage> records = collect(sources::codex_messages, path);
        return records.empty() ? std::string("(none)") : records.front().title;
    };
    EXPECT_EQ(title(live), "release notes");
    EXPECT_EQ(title(archived), "archived plan");
    EXPECT_EQ(title(other), "third prompt");
    EXPECT_EQ(sources::codex_thread_name(live, "t-9"), "");
    // A rollout outside a Codex folder's sessions has no index to ask.
    const std::string loose = (dir.root() / "loose/rollout-1.jsonl").string();
    write_bytes(loose, rollout("t-1", "first prompt"));
    // The index under .codex does name t-1, so getting the prompt back shows that the lookup goes
    // by the rollout's place and not by its id alone.
    EXPECT_EQ(title(loose), "first prompt");

    // The old bytes are read while the argument is built, before write_bytes opens and empties the
    // same file. The added "\n" closes the cut line, which stays invalid JSON, so the new names
    // stand on lines of their own and override the earlier ones.
    write_bytes(index, read_bytes(index) + "\n" +
                           R"({"id": "t-1", "thread_name": ""})"
                           "\n" +
                           R"({"id": "t-3", "thread_name": "named at last"})"
                           "\n");
    EXPECT_EQ(title(live), "first prompt");
    EXPECT_EQ(title(other), "named at last");
}
