#include <gtest/gtest.h>

#include "models/thread_message.hpp"

using wendlow::models::ThreadMessage;

TEST(ThreadMessage, DocKeyJoinsFourFieldsAndLinesDistinguishRecords) {
    ThreadMessage a{.source = "codex", .thread_id = "t", .message_id = "m:1", .path = "/x/y.jsonl", .line = 7};
    ThreadMessage b = a;
    b.line = 8;
    EXPECT_EQ(a.doc_key(), "codex:/x/y.jsonl:m:1:7");
    EXPECT_NE(a.doc_key(), b.doc_key());
}
