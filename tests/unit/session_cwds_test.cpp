// The folders that indexed sessions name as their working directory: one per
// session (its first message's), every source, empty ones left out.

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "store/thread_store.hpp"

namespace {

using wendlow::models::ThreadMessage;
using wendlow::store::ThreadStore;
using wendlow::testing::TempDir;

ThreadMessage at(const std::string& source, const std::string& thread, const std::string& id,
                 const std::string& timestamp, const std::string& cwd) {
    ThreadMessage m;
    m.source = source;
    m.thread_id = thread;
    m.message_id = id;
    m.path = "/t/" + source + ".jsonl";
    m.line = 1;
    m.timestamp = timestamp;
    m.role = "user";
    m.cwd = cwd;
    m.title = "t";
    m.text = "some words";
    return m;
}

TEST(SessionCwds, FirstMessageOfEachSessionAcrossSources) {
    TempDir dir;
    ThreadStore store(dir.path("index.sqlite"));
    store.add_messages(
        {at("codex", "s1", "a", "2025-01-02", "/w/later"), at("codex", "s1", "b", "2025-01-01", "/w/p"),
         at("codex", "s2", "c", "2025-01-01", ""), at("claude", "s3", "d", "2025-01-01", "/w/q"),
         at("claude", "s4", "e", "2025-01-01", "/w/p"), at("aider", "s5", "f", "2025-01-01", "/w/r")});
    EXPECT_EQ(store.session_cwds(), (std::vector<std::string>{"/w/p", "/w/q", "/w/r"}));
}

TEST(SessionCwds, EmptyIndex) {
    TempDir dir;
    ThreadStore store(dir.path("index.sqlite"));
    EXPECT_TRUE(store.session_cwds().empty());
}

}  // namespace
