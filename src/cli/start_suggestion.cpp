/*
 * Prepares the text `start` shows around its refresh: the lines on the sources found before it,
 * and a search word picked after it. For the word, `suggested_query` fetches the newest user
 * messages and hands them, newest first, to `suggested_word`, which scans each for runs of ASCII
 * letters and stops at the first message with a fitting one. Nothing is written to the index.
 */
#include "cli/start_suggestion.hpp"

#include <cctype>

#include "search/stop_words.hpp"

namespace wendlow::cli {

namespace {

// Spelled out as ranges because `std::isalpha` depends on the locale and is undefined for the
// negative values a plain `char` can hold.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr std::size_t SHORTEST = 4;
constexpr std::size_t LONGEST = 20;
// Enough recent prompts that one of them holds a plain word.
constexpr int PROMPTS_LOOKED_AT = 50;

}  // namespace

std::vector<std::string> discovery_lines(const std::vector<DiscoveryRow>& rows) {
    std::vector<std::string> lines;
    std::string none;
    for (const DiscoveryRow& row : rows) {
        if (row.paths > 0) {
            lines.push_back("  " + row.source + ": " + std::to_string(row.paths) + " path(s) [" + row.kind +
                            "]");
        } else {
            // Sources without files are gathered here and become one last line, which is left out
            // when every source has files.
            none += (none.empty() ? "" : ", ") + row.source;
        }
    }
    if (!none.empty()) lines.push_back("  not found here: " + none);
    return lines;
}

// For "Fix foo_bar parser", "fix" is too short, "foo" and "bar" touch the underscore, and "parser"
// is the answer unless it is a stop word.
std::string suggested_word(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        std::string best;
        std::size_t i = 0;
        while (i < text.size()) {
            if (!is_ascii_letter(text[i])) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < text.size() && is_ascii_letter(text[end])) ++end;
            // A word glued to digits, non-ASCII letters or '_' is an identifier
            // or part of one; the search would split it differently.
            const bool glued_before =
                i > 0 && (static_cast<unsigned char>(text[i - 1]) >= 0x80 ||
                          std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_');
            const bool glued_after =
                end < text.size() &&
                (static_cast<unsigned char>(text[end]) >= 0x80 ||
                 std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_');
            std::string word = text.substr(i, end - i);
            // Lower-cased before the stop word check, so a capital at the start of a sentence
            // makes no difference there.
            for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (!glued_before && !glued_after && word.size() >= SHORTEST && word.size() <= LONGEST &&
                word.size() > best.size() && !search::is_stop_word(word))
                best = word;
            // Goes past the whole run, taken or not, so the rest of a rejected word is never tried
            // as a word of its own.
            i = end;
        }
        if (!best.empty()) return best;
    }
    return "";
}

std::string suggested_query(sqlite::Database& db) {
    // Messages with the same timestamp are ordered by id, which keeps the choice the same from
    // call to call.
    sqlite::Statement prompts(
        db,
        "SELECT text FROM messages WHERE role = 'user' ORDER BY timestamp DESC, id DESC "
        "LIMIT ?1");
    prompts.bind(1, static_cast<std::int64_t>(PROMPTS_LOOKED_AT));
    std::vector<std::string> texts;
    while (prompts.step()) texts.push_back(prompts.text(0));
    return suggested_word(texts);
}

}  // namespace wendlow::cli
