#pragma once
// The words of a question that say little about which session is meant
// ("when did we", "wie haben wir", "как мы"), for the languages the readers
// meet: English, German, French, Spanish, Portuguese, Russian and Chinese.
// Tokens are lower-cased query tokens; an accented word is listed both with
// its accents and without them, since a tokenizer may fold them away.

#include <string_view>

namespace wendlow::search {

enum class StopWordLanguage { English, German, French, Spanish, Portuguese, Russian, Chinese };
inline constexpr int STOP_WORD_LANGUAGES = 7;

// True when the token is a stop word of any of the languages.
bool is_stop_word(std::string_view token);

// True when the token is a stop word of this language.
bool is_stop_word_of(std::string_view token, StopWordLanguage language);

}  // namespace wendlow::search
