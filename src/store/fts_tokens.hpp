#pragma once
// The tokens that the messages' full-text index holds for a text: FTS5's own
// "unicode61" tokenizer, the one that index uses, with a shortcut for ASCII
// text. There that tokenizer's tokens are exactly the maximal runs of ASCII
// letters and digits, lower-cased, and cutting them here is several times
// faster than a call through FTS5 per token.

#include <sqlite3.h>

#include <cstddef>
#include <string_view>

#include "sqlite/connection.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::store {

// FTS5 keeps at most this many bytes of a token.
inline constexpr std::size_t FTS_MAX_TOKEN_BYTES = 32768;

// For each byte: its lower-case form when it is an ASCII letter or digit,
// else 0.
struct AsciiFoldTable {
    unsigned char folded[256]{};
    constexpr AsciiFoldTable() {
        for (int c = '0'; c <= '9'; ++c) folded[c] = static_cast<unsigned char>(c);
        for (int c = 'a'; c <= 'z'; ++c) folded[c] = static_cast<unsigned char>(c);
        for (int c = 'A'; c <= 'Z'; ++c) folded[c] = static_cast<unsigned char>(c - 'A' + 'a');
    }
    constexpr unsigned char operator[](std::size_t i) const { return folded[i]; }
};
inline constexpr AsciiFoldTable ASCII_FOLD{};


class FtsTokenizer {
public:
    // Throws DatabaseError when FTS5 or its tokenizer is missing.
    explicit FtsTokenizer(sqlite::Database& db);
    ~FtsTokenizer();
    FtsTokenizer(const FtsTokenizer&) = delete;
    FtsTokenizer& operator=(const FtsTokenizer&) = delete;

    // Calls visit(token) for every token of `text`, in order, as FTS5 indexes
    // it (folded, and cut to FTS_MAX_TOKEN_BYTES).
    template <typename Visit>
    void for_each_token(std::string_view text, Visit&& visit) {
        if (unicode::is_ascii(text)) {
            for_each_ascii_token(text, visit);
        } else {
            tokenize(text, &visit, [](void* context, int, const char* token, int bytes, int, int) {
                (*static_cast<Visit*>(context))(truncated(std::string_view(token, static_cast<std::size_t>(bytes))));
                return SQLITE_OK;
            });
        }
    }

    // The tokens of `text` through FTS5's tokenizer alone, without the ASCII
    // shortcut; for tests that hold the two against each other.
    template <typename Visit>
    void for_each_token_from_fts5(std::string_view text, Visit&& visit) {
        tokenize(text, &visit, [](void* context, int, const char* token, int bytes, int, int) {
            (*static_cast<Visit*>(context))(truncated(std::string_view(token, static_cast<std::size_t>(bytes))));
            return SQLITE_OK;
        });
    }

private:
    using Callback = int (*)(void*, int, const char*, int, int, int);

    static std::string_view truncated(std::string_view token) {
        return token.size() > FTS_MAX_TOKEN_BYTES ? token.substr(0, FTS_MAX_TOKEN_BYTES) : token;
    }

    template <typename Visit>
    void for_each_ascii_token(std::string_view text, Visit& visit) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        const std::size_t n = text.size();
        std::size_t i = 0;
        while (i < n) {
            while (i < n && ASCII_FOLD[bytes[i]] == 0) ++i;
            if (i == n) break;
            const std::size_t start = i;
            bool upper = false;
            while (i < n && ASCII_FOLD[bytes[i]] != 0) {
                upper |= ASCII_FOLD[bytes[i]] != bytes[i];
                ++i;
            }
            std::string_view token = truncated(text.substr(start, i - start));
            if (!upper) {
                visit(token);
                continue;
            }
            lowered_.assign(token);
            for (char& c : lowered_) c = static_cast<char>(ASCII_FOLD[static_cast<unsigned char>(c)]);
            visit(std::string_view(lowered_));
        }
    }


    void tokenize(std::string_view text, void* context, Callback callback);

    fts5_tokenizer methods_{};
    Fts5Tokenizer* instance_ = nullptr;
    std::string lowered_;
};

}  // namespace wendlow::store
