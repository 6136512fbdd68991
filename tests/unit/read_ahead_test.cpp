// Files read ahead on threads hand the run exactly what reading each one
// there and then gives: the same records in the same order, the same notes,
// the same place where the reading stopped and the same failure, whatever
// the run skips, asks twice, asks from a saved place or abandons (the notes
// of a file whose records the run failed to take are not compared: the run
// drops that file with them).

#include "refresh/read_ahead.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "models/message_sink.hpp"

using namespace wendlow;
using refresh::ReadAhead;

namespace {

std::uint64_t mixed(const std::string& text, std::uint64_t salt) {
    std::uint64_t h = 1469598103934665603ull ^ salt;
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

// A reader whose every answer follows from the path and the place asked
// from alone, so that any thread gives the same: some files are long, some
// have records of a few hundred kilobytes (past the hand-over's bounds), some
// note unreadable parts, some fail partway, and a saved place is refused
// unless it is one this reader wrote.
sources::ReadResume made_up_reading(const std::string& path, const sources::ReadResume& from,
                                    const models::MessageSink& sink, std::uint64_t salt) {
    if (!from.state.empty() && from.state.rfind("made:", 0) != 0) throw std::invalid_argument("not my state");
    std::mt19937_64 random(mixed(path, salt) + from.offset);
    const int kind = static_cast<int>(random() % 6);
    const int records = kind == 0   ? 0
                        : kind == 1 ? 1500 + static_cast<int>(random() % 500)
                                    : static_cast<int>(random() % 40);
    const int fail_at = kind == 2 ? static_cast<int>(random() % (records + 1)) : -1;
    std::int64_t given = 0;
    for (int i = 0; i < records; ++i) {
        if (i == fail_at) throw models::ReadError(path + ": cut short at " + std::to_string(i));
        if (kind == 3 && i % 7 == 3) models::note_record_error(path + ": part " + std::to_string(i));
        if (kind == 3 && i % 11 == 5) models::note_session_error("t" + std::to_string(i), "session " + path);
        models::ThreadMessage message;
        message.source = "made";
        message.path = path;
        message.thread_id = "t" + std::to_string(i % 5);
        message.message_id = std::to_string(from.offset + static_cast<std::uint64_t>(i));
        message.line = static_cast<std::int64_t>(i);
        const std::size_t length = kind == 4 && i % 9 == 0 ? 300000 : random() % 200;
        message.text = std::string(length, static_cast<char>('a' + random() % 26));
        ++given;
        if (!sink(std::move(message))) break;
    }
    return {from.offset + static_cast<std::uint64_t>(given), given, from.records + given,
            "made:" + path + ":" + std::to_string(given)};
}

// One asking, with what it left: its records, its notes, its answer.
struct Asked {
    std::vector<std::string> records;
    std::vector<std::string> errors;
    std::vector<std::string> unread;
    std::string answer;

    bool operator==(const Asked&) const = default;
};

Asked ask(const sources::ResumableReader& reader, const std::string& path, const sources::ReadResume& from,
          std::optional<int> run_fails_at) {
    Asked asked;
    models::RecordErrorScope scope;
    int taken = 0;
    try {
        const sources::ReadResume stopped = reader(path, from, [&](models::ThreadMessage&& message) {
            if (run_fails_at && taken == *run_fails_at) throw std::runtime_error("the run failed");
            ++taken;
            asked.records.push_back(message.thread_id + "/" + message.message_id + "/" +
                                    std::to_string(message.line) + "/" + message.text);
            return true;
        });
        asked.answer = "stopped " + std::to_string(stopped.offset) + " " + std::to_string(stopped.lines) +
                       " " + std::to_string(stopped.records) + " " + stopped.state;
    } catch (const std::exception& error) {
        asked.answer = std::string("threw ") + error.what();
        // A file the run itself gave up is rolled back with its notes.
        if (run_fails_at) return asked;
    }
    const models::RecordNotes notes = scope.take_notes();
    asked.errors = notes.errors;
    asked.unread = notes.unread_sessions;
    return asked;
}

}  // namespace

TEST(ReadAhead, HandsOverWhatReadingEachFileThereAndThenGives) {
    std::mt19937 random(5);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::uint64_t salt = random();
        const sources::ResumableReader plain =
            [salt](const std::string& path, const sources::ReadResume& from,
                   const models::MessageSink& sink) { return made_up_reading(path, from, sink, salt); };
        // Half the rounds read files that are there, the small ones left to
        // the run itself.
        const bool on_disk = round % 2 == 1;
        const wendlow::testing::TempDir dir("read-ahead");
        std::vector<std::string> paths;
        const int files = 1 + static_cast<int>(random() % 30);
        for (int i = 0; i < files; ++i) {
            const std::string name = std::to_string(random() % 20) + ".jsonl";
            paths.push_back(on_disk ? (dir.root() / name).string() : "/f/" + name);
            if (on_disk) std::ofstream(paths.back(), std::ios::binary) << std::string(random() % 200, 'x');
        }
        const unsigned threads = 1 + random() % 6;
        ReadAhead ahead(paths, plain, threads, on_disk ? 100 : 0);
        // Some rounds end early, with threads still reading.
        const std::size_t stop = random() % 4 == 0 ? random() % paths.size() : paths.size();
        for (std::size_t i = 0; i < stop; ++i) {
            SCOPED_TRACE("file " + std::to_string(i) + " " + paths[i]);
            ahead.at(i);
            const int choice = static_cast<int>(random() % 8);
            if (choice == 0) continue;  // skipped as unchanged
            sources::ReadResume from;
            if (choice == 1) from = {3, 3, 3, "made:" + paths[i] + ":3"};
            if (choice == 2) from = {0, 0, 0, "someone else's"};
            // The run itself failing partway through the records.
            const std::optional<int> run_fails_at =
                choice == 3 ? std::optional<int>(static_cast<int>(random() % 50)) : std::nullopt;
            EXPECT_EQ(ask(ahead.reader(), paths[i], from, run_fails_at),
                      ask(plain, paths[i], from, run_fails_at));
            if (choice == 4) {
                // Asked again: read there and then.
                EXPECT_EQ(ask(ahead.reader(), paths[i], {}, std::nullopt),
                          ask(plain, paths[i], {}, std::nullopt));
            }
            // A path the run was not given at this place is read directly.
            if (choice == 5) {
                EXPECT_EQ(ask(ahead.reader(), "/elsewhere.jsonl", {}, std::nullopt),
                          ask(plain, "/elsewhere.jsonl", {}, std::nullopt));
            }
        }
    }
}

TEST(ReadAhead, ThreadCountFromItsVariable) {
    const struct {
        const char* value;
        std::optional<unsigned> count;
    } cases[] = {{"1", 1u},
                 {"4", 4u},
                 {"64", 64u},
                 {"0", std::nullopt},
                 {"65", std::nullopt},
                 {"", std::nullopt},
                 {"-2", std::nullopt},
                 {" 4", std::nullopt},
                 {"4x", std::nullopt},
                 {"0004", std::nullopt},
                 {"abc", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(refresh::parse_read_threads(c.value), c.count) << "'" << c.value << "'";
}
