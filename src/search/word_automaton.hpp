#pragma once
// Many short patterns found in one pass over a text (Aho-Corasick, as a
// table of moves): the typo scan looks for every query token and every
// vocabulary word a token is a typo of in each row it reads, and searching
// for them one after another costs a pass over the row each.
//
// Patterns are runs of a-z, 0-9 and "_". Letters of the text are read
// lower-cased, ASCII only: a text with other bytes must be lower-cased
// before (full Unicode lower-casing can make ASCII letters out of others).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wendlow::search {

struct WordAutomaton {
    static constexpr int SYMBOLS = 38;  // a non-word byte, a-z, 0-9, "_"
    static constexpr std::uint32_t ENDS = 0x80000000U;
    // By state x SYMBOLS + symbol: the next state x SYMBOLS, with ENDS set
    // when a pattern ends there (no multiplication between two bytes).
    std::vector<std::uint32_t> moves;
    // The patterns that end in each state (its own and its suffixes'):
    // ends[ends_first[state] .. ends_first[state + 1]).
    std::vector<std::uint32_t> ends_first;
    std::vector<std::uint32_t> ends;
    std::vector<std::uint32_t> lengths;  // by pattern
};

// nullopt when a pattern is empty or holds another byte, or when the
// patterns are too many for the table.
std::optional<WordAutomaton> build_word_automaton(const std::vector<std::string>& patterns);

// The symbol of each text byte: letters read lower-cased, every byte that is
// not part of a word 0.
inline constexpr std::array<std::uint8_t, 256> WORD_SYMBOLS = [] {
    std::array<std::uint8_t, 256> symbols{};
    for (int c = 0; c < 26; ++c) {
        symbols['a' + c] = static_cast<std::uint8_t>(1 + c);
        symbols['A' + c] = static_cast<std::uint8_t>(1 + c);
    }
    for (int c = 0; c < 10; ++c) symbols['0' + c] = static_cast<std::uint8_t>(27 + c);
    symbols['_'] = 37;
    return symbols;
}();

// Calls found(pattern, end) for every place a pattern ends in the text, `end`
// being the offset just past it, as long as it answers true.
template <typename Found>
void find_patterns(const WordAutomaton& automaton, std::string_view text, Found found) {
    const std::uint32_t* moves = automaton.moves.data();
    const std::uint32_t* ends_first = automaton.ends_first.data();
    std::uint32_t at = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint32_t move = moves[at + WORD_SYMBOLS[static_cast<unsigned char>(text[i])]];
        at = move & ~WordAutomaton::ENDS;
        if ((move & WordAutomaton::ENDS) == 0) continue;
        const std::uint32_t state = at / WordAutomaton::SYMBOLS;
        for (std::uint32_t e = ends_first[state]; e < ends_first[state + 1]; ++e) {
            if (!found(automaton.ends[e], i + 1)) return;
        }
    }
}

}  // namespace wendlow::search
