// The word index as built and updated must hold exactly what a plain reading
// of the rows gives: every word of every row with the ascending blocks that
// hold it, encoded as varint deltas, and the sorted vocabulary in chunks.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "../support/temp_dir.hpp"
#include "store/message_words.hpp"
#include "store/thread_store.hpp"
#include "unicode/words.hpp"

using wendlow::models::ThreadMessage;
using wendlow::sqlite::Statement;
using wendlow::store::Commit;
using wendlow::store::Rebuild;
using wendlow::store::ThreadStore;

namespace {

// The pieces mix upper case, accents, Greek, digits, the joiners '-' and '_' and bare whitespace,
// so both lowering and word splitting are exercised. ΣΊΣΥΦΟΣ ends in a capital sigma, whose lower
// case form can depend on its place in the word.
const std::vector<std::string> PIECES = {"alpha", "Beta",  "GAMMA_ray", "x9", "naïve", "Ünïcode", "café",
                                         "ΣΊΣΥΦΟΣ", "a-b", "snake_case", "  ", "\n", "2024", "Ärger"};

// Draws come straight from the engine with %, because the standard fixes the output of mt19937 but
// not that of its distributions: one seed gives the same rows everywhere. The result may be empty.
std::string random_text(std::mt19937& random) {
    std::string text;
    const int words = static_cast<int>(random() % 14);
    for (int i = 0; i < words; ++i) {
        text += PIECES[random() % PIECES.size()];
        text += random() % 4 == 0 ? "/" : " ";
        if (random() % 3 == 0) text += "w" + std::to_string(random() % 500);
    }
    // Words longer than the build's short-word buffer, and now and then
    // one larger than a whole piece of its word arena.
    if (random() % 25 == 0) text += " " + std::string(300 + random() % 200, 'q');
    // The last digit makes three possible giant words that differ only in their final byte, so the
    // same one can return in several blocks.
    if (random() % 400 == 0) text += " " + std::string((1 << 18) + 5, 'z') + std::to_string(random() % 3);
    return text;
}

// Numbering goes on from `first`, so a second batch extends the first one. Threads take seven rows
// each: rows 1498 and 1499 fall in t214, and a batch starting at 1500 carries on in that same
// thread.
std::vector<ThreadMessage> random_rows(std::mt19937& random, int first, int count) {
    std::vector<ThreadMessage> rows;
    for (int i = 0; i < count; ++i) {
        ThreadMessage m;
        m.source = "codex";
        m.thread_id = "t" + std::to_string((first + i) / 7);
        m.message_id = std::to_string(first + i);
        m.path = "/t/s.jsonl";
        m.line = first + i + 1;
        m.role = "user";
        m.title = random() % 5 == 0 ? random_text(random) : "";
        m.cwd = random() % 5 == 0 ? "/w/" + PIECES[random() % PIECES.size()] : "";
        m.text = random_text(random);
        rows.push_back(std::move(m));
    }
    return rows;
}

// The set hands out blocks in ascending order, so no delta wraps below zero. The first delta
// counts from 0 and is the block itself. {3, 200} gives 3 and 197, written as the bytes 03 C5 01.
std::string varint_deltas(const std::set<std::uint32_t>& blocks) {
    std::string out;
    std::uint32_t previous = 0;
    for (std::uint32_t block : blocks) {
        std::uint32_t value = block - previous;
        // The low seven bits go first, and the high bit says that another byte follows.
        while (value >= 0x80) {
            out.push_back(static_cast<char>((value & 0x7F) | 0x80));
            value >>= 7;
        }
        out.push_back(static_cast<char>(value));
        previous = block;
    }
    return out;
}

// The word index read back: every word with its encoded blocks, and the
// vocabulary chunks in order.
struct WordIndex {
    std::map<std::string, std::string> blocks;
    std::vector<std::string> lists;

    // Chunks are compared as well as blocks, so two indexes with the same words split at different
    // places are unequal.
    bool operator==(const WordIndex&) const = default;
};

WordIndex stored(wendlow::sqlite::Database& db) {
    WordIndex index;
    // Each blob is copied at once, since SQLite keeps column memory only until the next step. Row
    // order does not matter, as the map sorts.
    Statement words(db, "SELECT word, blocks FROM message_words");
    while (words.step()) index.blocks[words.text(0)] = std::string(words.blob_view(1));
    Statement lists(db, "SELECT words FROM message_word_lists ORDER BY chunk");
    while (lists.step()) index.lists.push_back(lists.text(0));
    return index;
}

// What the index holds when built afresh from every row, computed plainly.
WordIndex expected(wendlow::sqlite::Database& db, int shift) {
    // The map gives the sorted vocabulary, and the set folds a word repeated within a block into
    // one entry.
    std::map<std::string, std::set<std::uint32_t>> words;
    Statement rows(db, "SELECT id, title, cwd, text FROM messages ORDER BY id");
    while (rows.step()) {
        const std::string lowered = wendlow::unicode::lower_text(
            wendlow::unicode::matching_text(rows.text(1), rows.text(2), rows.text(3)));
        // A block is a run of ids: with shift 3, ids 8 to 15 all land in block 1.
        for (std::string_view word : wendlow::unicode::text_words(lowered))
            words[std::string(word)].insert(static_cast<std::uint32_t>(rows.integer(0) >> shift));
    }
    WordIndex index;
    std::string chunk;
    for (const auto& [word, blocks] : words) {
        index.blocks[word] = varint_deltas(blocks);
        if (!chunk.empty()) chunk.push_back('\n');
        chunk += word;
        // A chunk closes after the word that takes it to 1 MiB, so no word is split and a chunk
        // may run over. The comma keeps both actions under the if, and clear() is needed because a
        // moved-from string has no specified content.
        if (chunk.size() >= (1u << 20)) index.lists.push_back(std::move(chunk)), chunk.clear();
    }
    if (!chunk.empty()) index.lists.push_back(chunk);
    return index;
}

}  // namespace

TEST(MessageWordsBuild, FullBuildAndUpdatesHoldEveryWordOfEveryRow) {
    const wendlow::testing::TempDir dir{"message-words"};
    // Shift 0 gives every row a block of its own, hence the longest block lists.
    for (const int shift : {0, 3, wendlow::store::WORD_BLOCK_SHIFT}) {
        SCOPED_TRACE("shift " + std::to_string(shift));
        ThreadStore store(dir.path() + "/index" + std::to_string(shift) + ".sqlite");
        std::mt19937 random(static_cast<unsigned>(shift) + 11);
        store.add_messages(random_rows(random, 0, 1500), Rebuild::No, Commit::No);
        wendlow::store::rebuild_message_words(store.conn(), shift);
        store.commit();
        EXPECT_EQ(stored(store.conn()), expected(store.conn(), shift));
        // Appended rows are merged into the existing lists.
        store.add_messages(random_rows(random, 1500, 300), Rebuild::No, Commit::No);
        wendlow::store::update_message_words(store.conn());
        store.commit();
        const WordIndex updated = stored(store.conn());
        // Only the blocks are compared after an update; the exact chunking is checked on the full
        // build alone.
        EXPECT_EQ(updated.blocks, expected(store.conn(), shift).blocks);
    }
}

// A coarse block here covers eight normal ones, so its numbers cannot be merged with those of new
// rows. The update takes no shift, and must leave an index equal to a fresh build at
// WORD_BLOCK_SHIFT, chunks included.
TEST(MessageWordsBuild, AnIndexWithLargerBlocksIsBuiltAgainOnItsNextUpdate) {
    const wendlow::testing::TempDir dir{"message-words-coarse"};
    ThreadStore store(dir.path() + "/index.sqlite");
    std::mt19937 random(7);
    store.add_messages(random_rows(random, 0, 600), Rebuild::No, Commit::No);
    const int coarse = wendlow::store::WORD_BLOCK_SHIFT + 3;
    wendlow::store::rebuild_message_words(store.conn(), coarse);
    store.commit();
    // This proves the starting index really is coarse; without it the final comparison could pass
    // with nothing rebuilt.
    ASSERT_EQ(stored(store.conn()), expected(store.conn(), coarse));
    store.add_messages(random_rows(random, 600, 50), Rebuild::No, Commit::No);
    wendlow::store::update_message_words(store.conn());
    store.commit();
    EXPECT_EQ(stored(store.conn()), expected(store.conn(), wendlow::store::WORD_BLOCK_SHIFT));
    Statement shift(store.conn(), "SELECT value FROM message_words_state WHERE name = 'shift'");
    ASSERT_TRUE(shift.step());
    EXPECT_EQ(shift.integer(0), wendlow::store::WORD_BLOCK_SHIFT);
}
