// Building the table of moves; see the header.

#include "search/word_automaton.hpp"

#include <array>
#include <limits>

namespace wendlow::search {

std::optional<WordAutomaton> build_word_automaton(const std::vector<std::string>& patterns) {
    constexpr int S = WordAutomaton::SYMBOLS;
    constexpr std::size_t MOST_STATES = std::numeric_limits<std::uint16_t>::max();
    // The trie of the patterns; -1 where no pattern goes on.
    std::vector<std::array<std::int32_t, S>> next(1);
    next[0].fill(-1);
    std::vector<std::vector<std::uint32_t>> own(1);
    WordAutomaton automaton;
    for (std::size_t p = 0; p < patterns.size(); ++p) {
        const std::string& pattern = patterns[p];
        if (pattern.empty()) return std::nullopt;
        std::size_t state = 0;
        for (char c : pattern) {
            const int symbol = WORD_SYMBOLS[static_cast<unsigned char>(c)];
            // Only lower-case word bytes: an upper-case letter would be read
            // as its lower case and match what it should not.
            if (symbol == 0 || (c >= 'A' && c <= 'Z')) return std::nullopt;
            if (next[state][symbol] < 0) {
                if (next.size() >= MOST_STATES) return std::nullopt;
                next[state][symbol] = static_cast<std::int32_t>(next.size());
                next.emplace_back().fill(-1);
                own.emplace_back();
            }
            state = static_cast<std::size_t>(next[state][symbol]);
        }
        own[state].push_back(static_cast<std::uint32_t>(p));
        automaton.lengths.push_back(static_cast<std::uint32_t>(pattern.size()));
    }
    // Breadth first, each state's missing moves are those of its longest
    // proper suffix that is a state, and it ends what that suffix ends.
    const std::size_t states = next.size();
    std::vector<std::uint32_t> suffix(states, 0);
    std::vector<std::vector<std::uint32_t>> ends(states);
    std::vector<std::size_t> order{0};
    ends[0] = own[0];
    for (std::size_t at = 0; at < order.size(); ++at) {
        const std::size_t u = order[at];
        for (int symbol = 0; symbol < S; ++symbol) {
            const std::int32_t v = next[u][symbol];
            if (v < 0) {
                next[u][symbol] = u == 0 ? 0 : next[suffix[u]][symbol];
                continue;
            }
            const auto child = static_cast<std::size_t>(v);
            suffix[child] = u == 0 ? 0 : static_cast<std::uint32_t>(next[suffix[u]][symbol]);
            ends[child] = own[child];
            ends[child].insert(ends[child].end(), ends[suffix[child]].begin(), ends[suffix[child]].end());
            order.push_back(child);
        }
    }
    automaton.moves.resize(states * S);
    automaton.ends_first.push_back(0);
    for (std::size_t state = 0; state < states; ++state) {
        for (int symbol = 0; symbol < S; ++symbol) {
            const auto to = static_cast<std::size_t>(next[state][symbol]);
            automaton.moves[state * S + static_cast<std::size_t>(symbol)] =
                static_cast<std::uint32_t>(to * S) | (ends[to].empty() ? 0 : WordAutomaton::ENDS);
        }
        automaton.ends.insert(automaton.ends.end(), ends[state].begin(), ends[state].end());
        automaton.ends_first.push_back(static_cast<std::uint32_t>(automaton.ends.size()));
    }
    return automaton;
}

}  // namespace wendlow::search
