#pragma once
// FTS5's bm25 arithmetic (k1 = 1.2, b = 0.75, every column of weight 1), in one
// place for every path that computes it: results must come out bit for bit as
// FTS5's bm25() gives them, so the operations and their order are FTS5's.

#include <cmath>
#include <cstddef>
#include <vector>

namespace wendlow::search {

inline constexpr double BM25_K1 = 1.2;
inline constexpr double BM25_B = 0.75;

// A phrase's idf for `hits` rows of `rows`, raised to 1e-6 where the logarithm
// is not positive (a phrase held by half the rows or more).
inline double bm25_idf(double rows, double hits) {
    double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
    if (idf <= 0.0) idf = 1e-6;
    return idf;
}

// The score of a row of `length` tokens in which phrase i occurs frequency[i]
// times, phrase by phrase in query order as FTS5 adds it up. bm25() returns its
// opposite.
inline double bm25_sum(const std::vector<double>& idf, const std::vector<double>& frequency, double length,
                       double average_length) {
    double score = 0.0;
    for (std::size_t i = 0; i < idf.size(); ++i) {
        const double f = frequency[i];
        score += idf[i] * ((f * (BM25_K1 + 1.0)) /
                           (f + BM25_K1 * (1 - BM25_B + BM25_B * length / average_length)));
    }
    return score;
}

}  // namespace wendlow::search
