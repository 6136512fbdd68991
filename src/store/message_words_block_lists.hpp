#pragma once
// The block lists a build of the word index gathers in memory: each word's
// blocks in a compact list, and the table of every word seen.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/message_words_internal.hpp"
#include "store/varints.hpp"

namespace wendlow::store::message_words_internal {

inline std::uint64_t word_hash(std::string_view word) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (char c : word) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h ^ (h >> 29);
}

// A word's ascending blocks while the index is built. A large index holds
// tens of megabytes of these, and a common word is in nearly every block, so
// they are kept as varints of (number << 1 | kind): kind 0 a block that many
// past the previous one, kind 1 that many more blocks right after the previous
// one. Up to 8 bytes stay inside the entry, which is all most words need; beyond
// that they go to the heap, grown by a quarter at a time rather than doubled as
// std::string does, which would leave a third of it unused.
class BlockList {
public:
    BlockList() = default;
    BlockList(BlockList&& other) noexcept
        : size_(other.size_), capacity_(other.capacity_), last_(other.last_), run_(other.run_) {
        if (on_heap()) {
            heap_ = other.heap_;
        } else {
            std::memcpy(inline_, other.inline_, INLINE_BYTES);
        }
        other.size_ = 0;
        other.capacity_ = INLINE_BYTES;
    }
    BlockList(const BlockList&) = delete;
    BlockList& operator=(const BlockList&) = delete;
    BlockList& operator=(BlockList&&) = delete;
    ~BlockList() {
        if (on_heap()) delete[] heap_;
    }

    // Adds a block not below any added before; a repeat of the last is ignored.
    void add(std::uint32_t block) {
        if (size_ > 0 && block == last_) return;
        if (size_ > 0 && block == last_ + 1) {
            ++run_;
        } else {
            flush_run();
            append(static_cast<std::uint64_t>(size_ > 0 ? block - last_ : block) << 1);
        }
        last_ = block;
    }

    // Calls `visit` with each block, in ascending order.
    template <typename Visit>
    void for_each(Visit visit) const {
        std::uint32_t block = 0;
        for_each_varint(std::string_view(on_heap() ? heap_ : inline_, size_), [&](std::uint64_t value) {
            const auto number = static_cast<std::uint32_t>(value >> 1);
            if (value & 1) {
                for (std::uint32_t i = 0; i < number; ++i) visit(++block);
            } else {
                block += number;
                visit(block);
            }
        });
        for (std::uint32_t i = 0; i < run_; ++i) visit(++block);
    }

    // The blocks as they are stored.
    std::string stored() const {
        std::vector<std::uint32_t> blocks;
        for_each([&](std::uint32_t block) { blocks.push_back(block); });
        return encode_blocks(blocks);
    }

private:
    static constexpr std::uint32_t INLINE_BYTES = 8;

    bool on_heap() const { return capacity_ > INLINE_BYTES; }

    void flush_run() {
        if (run_ == 0) return;
        append(static_cast<std::uint64_t>(run_) << 1 | 1);
        run_ = 0;
    }

    void append(std::uint64_t value) {
        char bytes[10];
        const auto count = static_cast<std::uint32_t>(put_varint(value, bytes));
        if (size_ + count > capacity_) grow(size_ + count);
        std::memcpy((on_heap() ? heap_ : inline_) + size_, bytes, count);
        size_ += count;
    }

    void grow(std::uint32_t needed) {
        const std::uint32_t capacity = std::max(needed, capacity_ + capacity_ / 4 + 8);
        char* bigger = new char[capacity];
        std::memcpy(bigger, on_heap() ? heap_ : inline_, size_);
        if (on_heap()) delete[] heap_;
        heap_ = bigger;
        capacity_ = capacity;
    }

    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = INLINE_BYTES;
    std::uint32_t last_ = 0;  // the last block added
    std::uint32_t run_ = 0;   // blocks right after the last written, not yet written
    union {
        char inline_[INLINE_BYTES];
        char* heap_;
    };
};

// Word -> ascending block numbers, in one flat open-addressing table: the
// build looks a word up once per block it occurs in, tens of millions of times
// over a large index, and a node-based map spends most of that in cache misses.
// A large index has millions of distinct words, most of them in a block or
// two, so an entry is kept small: the word's bytes live in a shared arena, and
// its blocks in a compact list that for most words fits inside the entry.
class WordBlocks {
public:
    struct Entry {
        const char* word;
        std::uint32_t length;
        BlockList blocks;

        std::string_view text() const { return {word, length}; }
    };

    WordBlocks() : slots_(1u << 16, 0) {}

    // Adds `block` to the blocks of `word` (whose word_hash is `hash`), the
    // word itself when new. Blocks come in ascending order for each word.
    void add(std::string_view word, std::uint64_t hash, std::uint32_t block) {
        find(word, hash).blocks.add(block);
    }

    // The entries in ascending word order.
    std::vector<const Entry*> sorted() const {
        std::vector<const Entry*> out;
        out.reserve(entries_.size());
        for (const Entry& entry : entries_) out.push_back(&entry);
        std::sort(out.begin(), out.end(),
                  [](const Entry* a, const Entry* b) { return a->text() < b->text(); });
        return out;
    }

private:
    // Arena chunks are never moved, so entries point into them.
    static constexpr std::size_t ARENA_CHUNK = 1 << 20;

    Entry& find(std::string_view word, std::uint64_t hash) {
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        std::size_t mask = slots_.size() - 1;
        std::size_t slot = hash & mask;
        while (slots_[slot] != 0) {
            const std::uint64_t packed = slots_[slot];
            if (static_cast<std::uint32_t>(packed >> 32) == tag) {
                Entry& entry = entries_[static_cast<std::uint32_t>(packed) - 1];
                if (entry.text() == word) return entry;
            }
            slot = (slot + 1) & mask;
        }
        entries_.push_back({keep(word), static_cast<std::uint32_t>(word.size()), {}});
        slots_[slot] = (static_cast<std::uint64_t>(tag) << 32) | entries_.size();
        if (entries_.size() * 2 > slots_.size()) grow();
        return entries_.back();
    }

    const char* keep(std::string_view word) {
        if (word.size() > ARENA_CHUNK / 4) {
            long_words_.push_back(std::make_unique<char[]>(word.size()));
            std::copy(word.begin(), word.end(), long_words_.back().get());
            return long_words_.back().get();
        }
        if (arena_.empty() || arena_used_ + word.size() > ARENA_CHUNK) {
            arena_.push_back(std::make_unique<char[]>(ARENA_CHUNK));
            arena_used_ = 0;
        }
        char* at = arena_.back().get() + arena_used_;
        std::copy(word.begin(), word.end(), at);
        arena_used_ += word.size();
        return at;
    }

    void grow() {
        slots_.assign(slots_.size() * 2, 0);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const std::uint64_t hash = word_hash(entries_[i].text());
            std::size_t slot = hash & mask;
            while (slots_[slot] != 0) slot = (slot + 1) & mask;
            slots_[slot] = (static_cast<std::uint64_t>(hash >> 32) << 32) | (i + 1);
        }
    }

    std::deque<Entry> entries_;  // grows without moving what it holds
    std::vector<std::unique_ptr<char[]>> arena_;
    std::size_t arena_used_ = 0;  // bytes used in the last arena chunk
    std::vector<std::unique_ptr<char[]>> long_words_;
    std::vector<std::uint64_t> slots_;  // hash tag << 32 | entry index + 1; 0 when free
};

}  // namespace wendlow::store::message_words_internal
