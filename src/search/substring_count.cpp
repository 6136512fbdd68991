#include "search/substring_count.hpp"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wendlow::search {

std::size_t find_substring(std::string_view text, std::string_view needle, std::size_t from) {
#if defined(__SSE2__)
    // Sixteen places at a time, those where both the needle's first and its
    // last byte are found; only those are compared in full. In text of these
    // scripts a lone byte matches often (a character's lead byte is shared
    // by thousands), the two together rarely.
    const std::size_t k = needle.size();
    if (k >= 2 && from <= text.size()) {
        const __m128i first = _mm_set1_epi8(needle[0]);
        const __m128i last = _mm_set1_epi8(needle[k - 1]);
        const char* s = text.data();
        std::size_t at = from;
        for (; at + (k - 1) + 16 <= text.size(); at += 16) {
            const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
            const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at + k - 1));
            auto both = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(heads, first), _mm_cmpeq_epi8(tails, last))));
            while (both != 0) {
                const auto bit = static_cast<std::size_t>(__builtin_ctz(both));
                if (::memcmp(s + at + bit + 1, needle.data() + 1, k - 2) == 0) return at + bit;
                both &= both - 1;
            }
        }
        return text.find(needle, at);
    }
#endif
    return text.find(needle, from);
}

std::size_t count_substrings(std::string_view text, std::string_view needle) {
    if (needle.empty()) return 0;
    std::size_t count = 0;
    for (std::size_t at = find_substring(text, needle, 0); at != std::string_view::npos;
         at = find_substring(text, needle, at + needle.size()))
        ++count;
    return count;
}

}  // namespace wendlow::search
