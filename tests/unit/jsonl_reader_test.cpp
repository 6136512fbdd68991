/*
 * Writes small files into a temporary folder and checks what two functions hand back from them:
 * for_each_line passes on raw numbered lines, read_jsonl passes on parsed rows. Both call a
 * visitor that returns true to go on and false to stop. The helpers lines_of and rows_of gather
 * the visitor's calls into (number, text) pairs, so that a test can compare the complete outcome
 * with a literal list. Numbers start at 1 and count skipped lines too, which is why the expected
 * lists have gaps. The remaining tests cover paths that must be refused, release of the file, and
 * the optional length limit passed as last argument.
 */
#include "extract/jsonl_reader.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../support/temp_dir.hpp"
#include "models/message_sink.hpp"
#include "unicode/unicode.hpp"

using wendlow::extract::for_each_line;
using wendlow::extract::read_jsonl;
using wendlow::json::Json;
using wendlow::models::ReadError;
using wendlow::testing::TempDir;

namespace {

// Copies each line into a string of its own: a string_view owns nothing, and the bytes behind it
// need not outlive the visitor call.
std::vector<std::pair<std::int64_t, std::string>> lines_of(const std::string& path) {
    std::vector<std::pair<std::int64_t, std::string>> lines;
    for_each_line(path, [&](std::int64_t n, std::string_view line) {
        lines.emplace_back(n, std::string(line));
        return true;
    });
    return lines;
}

// (line number, value of member "v") of every row.
std::vector<std::pair<std::int64_t, std::string>> rows_of(const std::string& path) {
    std::vector<std::pair<std::int64_t, std::string>> rows;
    read_jsonl(path, [&](std::int64_t n, Json&& row) {
        const Json* v = row.find("v");
        // A row whose "v" is missing or no string is recorded as "?", so it still shows that the
        // row was delivered. The line {"v": NaN} further down appears this way.
        rows.emplace_back(n, v && v->is_string() ? v->text : "?");
        return true;
    });
    return rows;
}

// The count includes ".", ".." and the descriptor that opendir itself holds, so only the
// difference between two calls means anything. Without /proc the result is 0.
int open_descriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

using Lines = std::vector<std::pair<std::int64_t, std::string>>;

}  // namespace

TEST(ForEachLine, SplitsAtLfCrLfAndLoneCr) {
    struct Case {
        std::string bytes;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"a\nb\n", {{1, "a"}, {2, "b"}}},
        {"a\r\nb\r\n", {{1, "a"}, {2, "b"}}},
        {"a\rb\r", {{1, "a"}, {2, "b"}}},
        {"a\r\rb", {{1, "a"}, {2, ""}, {3, "b"}}},
        {"a\n\r\nb", {{1, "a"}, {2, ""}, {3, "b"}}},
        {"no end", {{1, "no end"}}},
        {"\n\nx", {{1, ""}, {2, ""}, {3, "x"}}},
        {"", {}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        EXPECT_EQ(lines_of(dir.write("f.jsonl", c.bytes)), c.expected) << c.bytes;
    }
}

TEST(ForEachLine, CrLfSplitAcrossBlocksAndLinesLongerThanABlock) {
    TempDir dir;
    // The CR is the last byte of the first 1 MiB block and its LF the first of the next.
    const std::size_t block = std::size_t{1} << 20;
    std::string first(block - 1, 'a');
    // Longer than five blocks, so the line has to be put together from several reads.
    std::string huge(5 * block + 17, 'b');
    std::string bytes = first + "\r\n" + huge + "\r" + "tail";
    Lines lines = lines_of(dir.write("f.jsonl", bytes));
    // A reader that took the divided CR LF for two ends would report an extra empty line and four
    // lines in all.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].second, first);
    EXPECT_EQ(lines[1].second.size(), huge.size());
    EXPECT_EQ(lines[2], (std::pair<std::int64_t, std::string>{3, "tail"}));
}

TEST(ForEachLine, AgreesWithAByteByByteSplitOnMixedLineEnds) {
    // Lines of every length up to a few blocks, ended by LF, CR LF or CR at
    // random, so that line ends fall on and around every buffer boundary.
    std::uint32_t state = 12345;
    // The arithmetic wraps modulo 2^32 and the seed is fixed, so each run produces the same bytes.
    // The low bits of such a generator repeat after short periods, hence the shift by 8 before
    // lengths and line ends are drawn.
    auto next = [&] { return state = state * 1103515245u + 12345u; };
    std::string bytes;
    const char* ends[] = {"\n", "\r\n", "\r"};
    while (bytes.size() < (std::size_t{6} << 20)) {
        // About one line in seven may be up to 3 MiB long, the others stay below 300 bytes. A
        // length of 0 is possible and gives an empty line.
        std::size_t length = next() % 7 == 0 ? (next() >> 8) % (3u << 20) : (next() >> 8) % 300;
        bytes.append(length, static_cast<char>('a' + next() % 26));
        bytes += ends[(next() >> 8) % 3];
    }
    // Worked out from the finished bytes, not from the loop above: a line ended by CR and followed
    // by an empty line ended by LF merges into a single CR LF, so there can be fewer lines than
    // ends appended. Nothing is left in current afterwards, because the bytes always finish with a
    // line end.
    Lines expected;
    std::string current;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' || bytes[i] == '\r') {
            expected.emplace_back(static_cast<std::int64_t>(expected.size()) + 1, current);
            current.clear();
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            current += bytes[i];
        }
    }
    TempDir dir;
    Lines got = lines_of(dir.write("f.jsonl", bytes));
    ASSERT_EQ(got.size(), expected.size());
    // Compared as a plain bool, since EXPECT_EQ would print the lines on failure, and they run to
    // megabytes.
    EXPECT_TRUE(got == expected);
}

TEST(ReadJsonl, SkipsBlankMalformedAndNonObjectLinesButCountsThem) {
    TempDir dir;
    for (std::string end : {"\n", "\r\n", "\r"}) {
        // Four lines: blank, a cut-off object, an array and a proper row. Only the last is
        // delivered, and it keeps number 4.
        std::string bytes = "   " + end + "{\"v\": " + end + "[1, 2]" + end + "{\"v\": \"ok\"}" + end;
        EXPECT_EQ(rows_of(dir.write("f.jsonl", bytes)), (Lines{{4, "ok"}}));
    }
    std::string mixed =
        "\"text\"\n42\nnull\ntrue\n{\"v\": \"a\"} trailing\n{\"v\": \"b\"}{}\n"
        "\t{\"v\": \"spaced\"}\xc2\xa0\n"  // JSON needs no trimming of U+00A0, the reader does it
        "{\"v\": NaN}\n{\"v\": \"last\"}";
    EXPECT_EQ(rows_of(dir.write("g.jsonl", mixed)), (Lines{{7, "spaced"}, {8, "?"}, {9, "last"}}));
}

TEST(ReadJsonl, NestingBeyondTheParserLimitSkipsTheLine) {
    TempDir dir;
    std::string deep = "{\"v\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_EQ(rows_of(dir.write("f.jsonl", deep + "\n{\"v\": \"after\"}\n")), (Lines{{2, "after"}}));
}

TEST(ReadJsonl, ByteOrderMarkSpoilsOnlyTheFirstLine) {
    TempDir dir;
    std::string path = dir.write("f.jsonl", "\xef\xbb\xbf{\"v\": \"one\"}\n{\"v\": \"two\"}\n");
    EXPECT_EQ(rows_of(path), (Lines{{2, "two"}}));
}

TEST(ReadJsonl, IllFormedUtf8BecomesReplacementCharacters) {
    TempDir dir;
    // One U+FFFD per maximal ill-formed subsequence: a stray continuation byte,
    // a truncated three-byte sequence, a Latin-1 byte.
    std::string path = dir.write("f.jsonl", "{\"v\": \"a\x80z \xe2\x82z caf\xe9\"}\n");
    // The bytes E2 82 together give one replacement and the "z" after them survives. E9 would open
    // a three-byte sequence, but the closing quote behind it must not be swallowed, or the JSON
    // string would never end.
    EXPECT_EQ(rows_of(path), (Lines{{1, "a\xef\xbf\xbdz \xef\xbf\xbdz caf\xef\xbf\xbd"}}));
}

TEST(ReadJsonl, RepairsExactlyTheIllFormedSequences) {
    // Boundary cases of well-formedness: overlongs, surrogates, beyond U+10FFFF,
    // truncated sequences at the end of the string, and their valid neighbours.
    const std::vector<std::string> samples = {
        "\xc2\x80",
        "\xc1\xbf",
        "\xdf\xbf",
        "\xe0\xa0\x80",
        "\xe0\x9f\xbf",
        "\xed\x9f\xbf",
        "\xed\xa0\x80",
        "\xef\xbf\xbf",
        "\xf0\x90\x80\x80",
        "\xf0\x8f\xbf\xbf",
        "\xf4\x8f\xbf\xbf",
        "\xf4\x90\x80\x80",
        "\xf5\x80\x80\x80",
        "\xff",
        "\xe2\x82",
        "\xf0\x9f\x98",
        "abcdefgh\xc3\xa9ijklmnop\x80",
    };
    TempDir dir;
    for (const std::string& sample : samples) {
        std::string path = dir.write("f.jsonl", "{\"v\": \"" + sample + "\"}\n");
        // The expectation is whatever decode_utf8_lossy makes of the same bytes, so this checks
        // that reader and decoder agree. For a sample cut short, such as E2 82, the reader sees
        // the closing quote next where the decoder sees the end of its input.
        EXPECT_EQ(rows_of(path), (Lines{{1, wendlow::unicode::decode_utf8_lossy(sample)}})) << sample;
    }
}

TEST(ReadJsonl, StopsWhenTheVisitorSaysSoAndReleasesTheFile) {
    TempDir dir;
    std::string path = dir.write("f.jsonl", "{\"v\": \"1\"}\n{\"v\": \"2\"}\n{\"v\": \"3\"}\n");
    int before = open_descriptors();
    int seen = 0;
    read_jsonl(path, [&](std::int64_t, Json&&) {
        ++seen;
        // Exactly one more descriptor than before: the file being read. The one used for counting
        // is present in both numbers and cancels out.
        EXPECT_EQ(open_descriptors(), before + 1);
        return false;
    });
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(open_descriptors(), before);
}

TEST(ReadJsonl, UnreadableFilesThrowReadErrorNamingThePath) {
    TempDir dir;
    std::string missing = dir.path("missing.jsonl");
    std::string folder = dir.path("folder.jsonl");
    std::filesystem::create_directories(folder);
    // On POSIX a directory can be opened for reading, so a check of the open call alone would not
    // catch the second path.
    for (const std::string& path : {missing, folder}) {
        try {
            read_jsonl(path, [](std::int64_t, Json&&) { return true; });
            ADD_FAILURE() << "no error for " << path;
        } catch (const ReadError& error) {
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        }
    }
}

// Opening a pipe for reading normally waits until a writer appears, and /dev/zero supplies bytes
// without end and without a line break. Either would hang a reader that opened the path and simply
// read on. The link to the pipe shows that the check applies to the target of a link.
TEST(ReadJsonl, NamedPipeSocketAndDeviceLinksAreRefusedWithoutBlocking) {
    TempDir dir;
    const std::string fifo = dir.path("rollout-x.jsonl");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = dir.path("rollout-z.jsonl");
    std::filesystem::create_symlink("/dev/zero", zero);
    const std::string socket_path = dir.path("rollout-s.jsonl");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path has to fit into sun_path with its terminator; snprintf would cut a longer one and
    // the socket would be bound under another name.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    // Binding is enough to create the socket's entry in the folder; nobody needs to listen on it.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string fifo_link = dir.path("linked.jsonl");
    std::filesystem::create_symlink(fifo, fifo_link);
    for (const std::string& path : {fifo, zero, socket_path, fifo_link}) {
        try {
            read_jsonl(path, [](std::int64_t, Json&&) { return true; });
            ADD_FAILURE() << "no error for " << path;
        } catch (const ReadError& error) {
            // The message carries the path as the caller gave it, so for a link it names the link
            // and not its target.
            EXPECT_EQ(std::string(error.what()), "cannot open " + path + ": not a regular file");
        }
    }
    ::close(sock);
}

TEST(ForEachLine, LinesOverTheLimitAreCountedButNotHandedOut) {
    struct Case {
        std::string bytes;
        Lines expected;
    };
    const std::string long_line(40, 'x');
    // The limit passed below is 16 bytes and is inclusive: sixteen "y" are handed out, seventeen
    // "z" are not. The line end does not count towards it. An overlong last line without an end is
    // dropped as well.
    const std::vector<Case> cases = {
        {"a\n" + long_line + "\nb\n", {{1, "a"}, {3, "b"}}},
        {long_line + "\r\n" + "ok", {{2, "ok"}}},
        {"a\n" + long_line, {{1, "a"}}},
        {std::string(16, 'y') + "\n" + std::string(17, 'z') + "\n", {{1, std::string(16, 'y')}}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        Lines lines;
        for_each_line(
            dir.write("f.jsonl", c.bytes),
            [&](std::int64_t n, std::string_view line) {
                lines.emplace_back(n, std::string(line));
                return true;
            },
            16);
        EXPECT_EQ(lines, c.expected) << c.bytes;
    }
}

TEST(ReadJsonl, OverlongLineSpanningManyBlocksIsSkippedAndReadingGoesOn) {
    TempDir dir;
    const std::size_t block = std::size_t{1} << 20;
    // A line of five blocks under a two-block limit, then an ordinary row.
    std::string bytes = "{\"v\":\"a\"}\n{\"v\":\"" + std::string(5 * block, 'q') + "\"}\r\n{\"v\":\"c\"}\n";
    Lines rows;
    read_jsonl(
        dir.write("f.jsonl", bytes),
        [&](std::int64_t n, Json&& row) {
            rows.emplace_back(n, row.find("v")->text);
            return true;
        },
        2 * block);
    // The long row is left out for its length alone, and the CR LF behind it counts as one end, so
    // the next row is number 3.
    EXPECT_EQ(rows, (Lines{{1, "a"}, {3, "c"}}));
}
