/*
 * Checks that a message's key joins source, path, message id and line with colons, so another line
 * gives another key.
 */
#include "models/thread_message.hpp"

#include <gtest/gtest.h>

using wendlow::models::ThreadMessage;

TEST(ThreadMessage, DocKeyJoinsFourFieldsAndLinesDistinguishRecords) {
    ThreadMessage a;
    a.source = "codex";
    a.thread_id = "t";
    a.message_id = "m:1";
    a.path = "/x/y.jsonl";
    a.line = 7;
    ThreadMessage b = a;
    b.line = 8;
    EXPECT_EQ(a.doc_key(), "codex:/x/y.jsonl:m:1:7");
    EXPECT_NE(a.doc_key(), b.doc_key());
}
