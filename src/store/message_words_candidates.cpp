// Reading the word index for a typo-tolerant query: the words each token may
// match, and from their blocks the rows the scan must read.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "store/index_tables.hpp"
#include "store/message_words.hpp"
#include "store/message_words_internal.hpp"
#include "unicode/words.hpp"

namespace wendlow::store {

namespace {

// A token found in more words than this is taken to match every block: reading
// that many lists costs more than scanning the rows it would spare.
constexpr std::size_t MAX_WORDS_PER_TOKEN = 2000;

// A token's blocks, as its words list them: each word's run ascends, the
// whole may repeat.
struct ListedToken {
    int occurrences = 0;
    std::vector<std::uint32_t> blocks;
};

// The blocks where the listed tokens, with `everywhere` more in each,
// make at least half of `token_count`, ascending.
std::vector<std::int64_t> blocks_with_enough_tokens(const std::vector<ListedToken>& listed, int everywhere,
                                                    int token_count) {
    std::uint32_t highest = 0;
    std::size_t entries = 0;
    for (const ListedToken& token : listed) {
        for (std::uint32_t block : token.blocks) highest = std::max(highest, block);
        entries += token.blocks.size();
    }
    std::vector<std::int64_t> passing;
    if (entries == 0) return passing;
    if (highest < std::max<std::size_t>(std::size_t{1} << 16, 4 * entries)) {
        // Block numbers are dense enough to count in arrays by block, which
        // costs no sort; `seen_by` keeps a token from counting twice in a
        // block that two of its words hold.
        std::vector<int> count(std::size_t{highest} + 1, 0);
        std::vector<std::uint32_t> seen_by(std::size_t{highest} + 1, 0);
        for (std::size_t k = 0; k < listed.size(); ++k) {
            const auto mark = static_cast<std::uint32_t>(k + 1);
            for (std::uint32_t block : listed[k].blocks) {
                if (seen_by[block] == mark) continue;
                seen_by[block] = mark;
                count[block] += listed[k].occurrences;
            }
        }
        for (std::size_t block = 0; block <= highest; ++block) {
            if (count[block] > 0 && 2 * (count[block] + everywhere) >= token_count)
                passing.push_back(static_cast<std::int64_t>(block));
        }
        return passing;
    }
    // Few blocks spread over a wide range of numbers (rows under very large
    // ids): sorted (block, occurrences) pairs, so that memory follows them.
    std::vector<std::pair<std::int64_t, int>> pairs;
    for (const ListedToken& token : listed) {
        std::vector<std::uint32_t> blocks = token.blocks;
        std::sort(blocks.begin(), blocks.end());
        blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
        for (std::uint32_t block : blocks) pairs.emplace_back(block, token.occurrences);
    }
    std::sort(pairs.begin(), pairs.end());
    for (std::size_t at = 0; at < pairs.size();) {
        int count = everywhere;
        const std::int64_t block = pairs[at].first;
        for (; at < pairs.size() && pairs[at].first == block; ++at) count += pairs[at].second;
        if (2 * count >= token_count) passing.push_back(block);
    }
    return passing;
}

}  // namespace

using message_words_internal::decode_blocks;
using message_words_internal::MAX_SHIFT;
using message_words_internal::STATE_TABLE;

bool FuzzyRowFilter::contains(std::int64_t id) const {
    if (every_block || std::binary_search(blocks.begin(), blocks.end(), id >> shift)) return true;
    return std::binary_search(pending.begin(), pending.end(), id);
}

bool has_timestamp_index(sqlite::Database& db) {
    sqlite::Statement query(
        db, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'idx_messages_timestamp'");
    return query.step();
}

std::optional<FuzzyRowFilter> fuzzy_row_filter(sqlite::Database& db, const std::vector<std::string>& tokens) {
    if (!table_exists(db, "message_words_state") || !table_exists(db, "message_words") ||
        !table_exists(db, "message_word_lists") || !table_exists(db, "message_words_pending")) {
        return std::nullopt;
    }
    if (state_value(db, STATE_TABLE, "complete").value_or(0) != 1) return std::nullopt;
    const auto shift = state_value(db, STATE_TABLE, "shift");
    if (!shift || *shift < 0 || *shift > MAX_SHIFT) return std::nullopt;

    // Distinct tokens with how often each occurs in the query, and the words
    // of the vocabulary each one may match.
    struct TokenWords {
        std::string_view token;
        int occurrences = 0;
        std::vector<std::string> words;
        std::vector<std::string> typos;  // those of `words` it is a typo of without lying inside
        bool everywhere = false;
        std::optional<unicode::TypoTest> typo;
    };
    std::vector<TokenWords> distinct;
    // A map, not a search of the list per token: a long query has many.
    std::unordered_map<std::string_view, std::size_t> token_at;
    for (const std::string& token : tokens) {
        const auto [it, fresh] = token_at.try_emplace(token, distinct.size());
        if (fresh) distinct.push_back({token, 0, {}, {}, false, unicode::typo_test(token)});
        ++distinct[it->second].occurrences;
    }
    auto note = [](TokenWords& t, std::string_view word) {
        if (t.everywhere) return;
        t.words.emplace_back(word);
        t.everywhere = t.words.size() > MAX_WORDS_PER_TOKEN;
    };
    {
        sqlite::Statement read(db, "SELECT words FROM message_word_lists ORDER BY chunk");
        while (read.step()) {
            const std::string_view list = read.text_view(0);
            for (TokenWords& t : distinct) {
                // Words containing the token: every place the token occurs,
                // widened to the word around it; a word is noted once.
                std::size_t last_word_start = std::string_view::npos;
                for (std::size_t at = list.find(t.token); at != std::string_view::npos && !t.everywhere;
                     at = list.find(t.token, at + 1)) {
                    const std::size_t start = at == 0 ? 0 : list.rfind('\n', at - 1) + 1;
                    if (start == last_word_start) continue;
                    last_word_start = start;
                    const std::size_t end = std::min(list.find('\n', at), list.size());
                    note(t, list.substr(start, end - start));
                }
            }
            // Typos of a token: words with its first character (the substring
            // matches are skipped, they are noted already).
            std::size_t start = 0;
            while (start < list.size()) {
                const std::size_t end = std::min(list.find('\n', start), list.size());
                const std::string_view word = list.substr(start, end - start);
                start = end + 1;
                for (TokenWords& t : distinct) {
                    if (t.everywhere || !t.typo || word.empty() || word[0] != t.token[0]) continue;
                    if (word.find(t.token) == std::string_view::npos && unicode::within_typo(*t.typo, word)) {
                        note(t, word);
                        t.typos.emplace_back(word);
                    }
                }
            }
        }
    }

    FuzzyRowFilter filter;
    filter.shift = static_cast<int>(*shift);
    // Per block, how many tokens (repeats counted) may match one of its rows:
    // a token whose words are everywhere counts in every block; the others in
    // the blocks their words list.
    int everywhere = 0;
    for (const TokenWords& t : distinct) {
        if (t.everywhere) everywhere += t.occurrences;
    }
    const auto token_count = static_cast<int>(std::max<std::size_t>(tokens.size(), 1));
    // A row is kept when matched / tokens >= 0.5, that is 2 x matched >= tokens.
    filter.every_block = everywhere > 0 && 2 * everywhere >= token_count;
    if (!filter.every_block) {
        std::vector<ListedToken> listed;
        sqlite::Statement postings(db, "SELECT blocks FROM message_words WHERE word = ?1");
        for (const TokenWords& t : distinct) {
            if (t.everywhere) continue;
            ListedToken& token = listed.emplace_back();
            token.occurrences = t.occurrences;
            for (const std::string& word : t.words) {
                postings.bind(1, word);
                if (postings.step()) {
                    decode_blocks(postings.blob_view(0),
                                  [&](std::uint32_t block) { token.blocks.push_back(block); });
                }
                postings.reset();
            }
        }
        filter.blocks = blocks_with_enough_tokens(listed, everywhere, token_count);
    }
    filter.block_count = static_cast<std::int64_t>(filter.blocks.size());
    for (TokenWords& t : distinct) {
        if (!t.everywhere) filter.typo_words.emplace_back(std::string(t.token), std::move(t.typos));
    }
    // Block numbers are 32 bits: a row past them has none that can be trusted
    // and is read as a row not yet indexed.
    sqlite::Statement beyond(db, "SELECT id FROM messages WHERE id > ?1 ORDER BY id");
    beyond.bind(1,
                static_cast<std::int64_t>((static_cast<std::uint64_t>(UINT32_MAX) + 1) << filter.shift) - 1);
    while (beyond.step()) filter.pending.push_back(beyond.integer(0));
    sqlite::Statement pending(db, "SELECT id FROM message_words_pending ORDER BY id");
    while (pending.step()) filter.pending.push_back(pending.integer(0));
    std::sort(filter.pending.begin(), filter.pending.end());
    filter.pending.erase(std::unique(filter.pending.begin(), filter.pending.end()), filter.pending.end());
    return filter;
}

}  // namespace wendlow::store
