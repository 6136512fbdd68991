// Reading a JSONL transcript on from where an earlier reading stopped must
// give exactly what one reading of the whole file gives: the records of the
// first reading up to where it stopped, followed by those of the second,
// equal the whole reading's records, and the second reading stops where the
// whole one does, with the same reader state. Files are cut at every line
// end, at every byte of small ones (inside a multi-byte character, between
// the CR and LF of a CRLF file), and at random points of the real samples.

#include "sources/tail_reading.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../support/real_samples.hpp"
#include "../support/temp_dir.hpp"
#include "json/json.hpp"
#include "sources/jsonl_adapters.hpp"

namespace fs = std::filesystem;
using namespace wendlow::sources;
using wendlow::models::MessageSink;
using wendlow::models::ThreadMessage;

namespace {

using wendlow::testing::real_samples_root;

std::string record_text(const ThreadMessage& m) {
    return m.doc_key() + "|" + m.source + "|" + m.thread_id + "|" + m.message_id + "|" + m.path + "|" +
           std::to_string(m.line) + "|" + m.timestamp + "|" + m.role + "|" + m.cwd + "|" + m.title + "|" +
           m.text + "|" + wendlow::json::to_ascii_sorted_json(m.metadata);
}

std::map<std::string, ResumableReader> readers() {
    return {
        {"codex", codex_messages_from},
        {"claude", claude_messages_from},
        {"pi", [](const std::string& p, const ReadResume& f,
                  const MessageSink& s) { return agent_jsonl_messages_from(p, "pi", f, s); }},
        {"amp", amp_history_messages_from},
        {"custom", [](const std::string& p, const ReadResume& f,
                      const MessageSink& s) { return custom_jsonl_messages_from(p, "custom", f, s); }},
    };
}

struct Reading {
    ReadResume stopped;
    std::vector<ThreadMessage> records;
};

Reading read(const ResumableReader& reader, const std::string& path, const ReadResume& from) {
    Reading reading;
    reading.stopped = reader(path, from, [&](ThreadMessage&& m) {
        reading.records.push_back(std::move(m));
        return true;
    });
    return reading;
}

void write(const std::string& path, std::string_view bytes, std::ios::openmode mode) {
    std::ofstream out(path, std::ios::binary | mode);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads `content` cut at `cut`, appends the rest to the same file, reads on,
// and compares with one whole reading.
::testing::AssertionResult resumes_like_whole(const ResumableReader& reader, const std::string& path,
                                              const std::string& content, std::size_t cut) {
    write(path, std::string_view(content).substr(0, cut), std::ios::trunc);
    const Reading first = read(reader, path, ReadResume{});
    write(path, std::string_view(content).substr(cut), std::ios::app);
    const Reading second = read(reader, path, first.stopped);
    const Reading whole = read(reader, path, ReadResume{});

    std::vector<std::string> joined;
    for (const ThreadMessage& m : first.records) {
        if (m.line <= first.stopped.lines) joined.push_back(record_text(m));
    }
    if (static_cast<std::int64_t>(joined.size()) != first.stopped.records)
        return ::testing::AssertionFailure()
               << "cut " << cut << ": the first reading counts " << first.stopped.records
               << " settled records, not " << joined.size();
    for (const ThreadMessage& m : second.records) joined.push_back(record_text(m));
    std::vector<std::string> expected;
    for (const ThreadMessage& m : whole.records) expected.push_back(record_text(m));
    if (joined != expected)
        return ::testing::AssertionFailure()
               << "cut " << cut << ": " << joined.size() << " records where a whole "
               << "reading gives " << expected.size();
    if (!(second.stopped == whole.stopped))
        return ::testing::AssertionFailure()
               << "cut " << cut << ": stops at " << second.stopped.offset << "/" << second.stopped.lines
               << " with " << second.stopped.state << ", a whole reading at " << whole.stopped.offset << "/"
               << whole.stopped.lines << " with " << whole.stopped.state;
    return ::testing::AssertionSuccess();
}

// A small transcript that every reader finds messages in, with state rows
// between them, multi-byte text, a blank line, a broken line, and CR LF line
// ends when asked.
std::string generated_file(bool crlf) {
    const std::vector<std::string> lines = {
        R"({"type":"session_meta","payload":{"id":"S1","cwd":"/w/proj"},"timestamp":"t0"})",
        R"({"type":"session","id":"P1","cwd":"/w/pi","sessionTitle":"Grüße"})",
        R"({"type":"response_item","payload":{"type":"message","role":"user","content":"héllo wörld ✓"}})",
        R"({"sessionId":"C1","cwd":"/w/c","type":"user","message":{"role":"user","content":"first ünïcode"},"uuid":"u1"})",
        "",
        R"({"type":"message","id":"m1","message":{"role":"user","content":[{"type":"text","text":"pi text 𝄞"}]}})",
        R"({"text":"amp prompt","cwd":"/w/amp","timestamp":1700000000})",
        R"({"broken": )",
        R"({"type":"turn_context","payload":{"cwd":"/w/other"}})",
        R"({"sessionId":"C2","cwd":"/w/d","type":"assistant","message":{"role":"assistant","content":"réponse"}})",
        R"({"text":"second amp ✓","timestamp":1700000001})",
        R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":"done ✓","id":"a1"}})",
        R"({"type":"message","message":{"role":"assistant","content":"pi answer"}})",
        R"({"text":"third amp","cwd":"/w/amp"})",
    };
    std::string content;
    for (const std::string& line : lines) content += line + (crlf ? "\r\n" : "\n");
    return content;
}

// Every line end, every byte near a line end or inside or next to a
// multi-byte character, and every fifth byte elsewhere.
bool worth_cutting(const std::string& content, std::size_t cut) {
    for (std::size_t at = cut >= 2 ? cut - 2 : 0; at < std::min(content.size(), cut + 2); ++at) {
        const auto byte = static_cast<unsigned char>(content[at]);
        if (byte >= 0x80 || byte == '\n' || byte == '\r') return true;
    }
    return cut % 5 == 0 || cut == content.size();
}

}  // namespace

TEST(TailReading, EveryCutOfAGeneratedFileResumesLikeAWholeReading) {
    const wendlow::testing::TempDir dir("tail-reading");
    const std::string path = (dir.root() / "rollout.jsonl").string();
    for (const bool crlf : {false, true}) {
        const std::string content = generated_file(crlf);
        for (const auto& [source, reader] : readers()) {
            SCOPED_TRACE(source + (crlf ? " CRLF" : " LF"));
            for (std::size_t cut = 0; cut <= content.size(); ++cut) {
                if (!worth_cutting(content, cut)) continue;
                ASSERT_TRUE(resumes_like_whole(reader, path, content, cut));
            }
        }
    }
    // A last line without a line end, and one ending in a lone CR, are read
    // again when the file grows: appending "\n" to a file that ends in CR
    // makes one CR LF line end, not an empty line.
    const std::string cr_content = generated_file(false) + "{\"text\":\"tail\"}\r\n{\"text\":\"after\"}\n";
    for (const auto& [source, reader] : readers()) {
        SCOPED_TRACE(source);
        const std::size_t cr = cr_content.find("\r\n");
        ASSERT_TRUE(resumes_like_whole(reader, path, cr_content, cr + 1));
    }
}

TEST(TailReading, AStateThatIsNotTheReadersIsRefused) {
    const wendlow::testing::TempDir dir("tail-reading");
    const std::string path = (dir.root() / "a.jsonl").string();
    write(path, "{\"text\":\"x\"}\n", std::ios::trunc);
    ReadResume from{13, 1, 1, "not json"};
    for (const auto& [source, reader] : readers()) {
        SCOPED_TRACE(source);
        EXPECT_THROW(read(reader, path, from), std::invalid_argument);
    }
}

TEST(TailReading, RealSamplesCutAtLineEndsAndInsideLinesResumeLikeAWholeReading) {
    if (real_samples_root().empty()) GTEST_SKIP() << "WENDLOW_REAL_SAMPLES is not set";
    const wendlow::testing::TempDir dir("tail-reading");
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(real_samples_root())) {
        if (entry.is_regular_file() && entry.path().extension() == ".jsonl")
            files.push_back(entry.path().string());
    }
    ASSERT_FALSE(files.empty());
    std::mt19937 random(7);
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::size_t> line_ends;
        for (std::size_t i = 0; i < content.size(); ++i)
            if (content[i] == '\n') line_ends.push_back(i + 1);
        // Every line end of a short file; of a long one, 12 spread over it.
        std::vector<std::size_t> cuts;
        const std::size_t step = std::max<std::size_t>(1, line_ends.size() / 12);
        for (std::size_t i = 0; i < line_ends.size(); i += step) cuts.push_back(line_ends[i]);
        for (int i = 0; i < 4 && !content.empty(); ++i) cuts.push_back(random() % content.size());
        const std::string copy = (dir.root() / fs::path(file).filename()).string();
        for (const auto& [source, reader] : readers()) {
            SCOPED_TRACE(source + " " + file);
            for (std::size_t cut : cuts) ASSERT_TRUE(resumes_like_whole(reader, copy, content, cut));
        }
    }
}
