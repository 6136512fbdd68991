#pragma once
// Turning arbitrary JSON content into one line of searchable text.
//
// Flattening walks a value depth first and keeps its readable strings (cleaned
// of terminal control sequences, trimmed, at least 2 characters, cut to
// `max_leaf`), passing over numbers, booleans and every member whose key is
// structural, sensitive or noisy (key_tables.hpp). Compaction cleans the same
// way, collapses whitespace runs to one space, trims, and cuts the text at a
// limit with "..." appended. Characters are code points throughout.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"

namespace wendlow::extract {

// The version of the rules here and in key_tables.hpp that decide what text
// is stored. Raise it with every change that alters the stored text or
// metadata of messages already indexed: an index made under an older version
// has every file read again once (refresh/text_rules_upgrade.hpp).
//   1  the first rules
//   2  terminal control sequences removed; keys holding "signature" are noisy
//   3  reading rules of some sources alone (refresh/text_rules_upgrade.cpp
//      lists them): only their files are read again
//   4  Claude Code rows of only tool calls or only tool results marked as
//      tool traffic in their metadata
//   5  Cursor's epoch-millisecond times as ISO text, and the folder of a
//      workspace's database from its workspace.json
//   6  Claude Code sub-agent rows as sessions of their own
//   7  titles: Claude Code's summary row and slash commands as typed, Factory
//      droid's title over its "New Session" placeholder, Codex's first prompt
inline constexpr int TEXT_RULES_VERSION = 7;

inline constexpr std::size_t MAX_LEAF_CHARS = 6000;
inline constexpr std::size_t MAX_MESSAGE_CHARS = 12000;

// The readable strings of a value, in order. A non-empty `parent_key` that is
// sensitive or noisy gives nothing.
std::vector<std::string> flatten_text(const json::Json& value, std::string_view parent_key = "",
                                      std::size_t max_leaf = MAX_LEAF_CHARS);

// Whitespace runs become one space, the ends are trimmed; a text longer than
// `limit` keeps its first `limit` characters, less trailing spaces, plus "...".
std::string compact_text(std::string_view text, std::size_t limit = MAX_MESSAGE_CHARS);

// The flattened pieces joined by line breaks and compacted to 12000 characters.
// An absent value (nullptr) gives "".
std::string content_to_text(const json::Json* content);
std::string content_to_text(const json::Json& content);

// Only what the user saw as text: a string content, the string elements of an
// array content and its parts typed "text", "input_text" or "output_text", or an
// object content of such a type (or of none). Compacted like content_to_text.
std::string visible_message_text(const json::Json* content);
std::string visible_message_text(const json::Json& content);

// Builds compacted text incrementally, as compact_text would make it from the
// pieces joined by line breaks. Once `full()`, later pieces cannot change the
// result, so producers may stop early.
struct TextCompactor {
    explicit TextCompactor(std::size_t limit_) : limit(limit_) {}

    // Appends a piece, separated from what came before by whitespace.
    void add_piece(std::string_view piece);
    // Appends text directly after what came before.
    void add(std::string_view text);
    bool full() const { return truncated; }
    // The compacted text; the compactor is spent afterwards.
    std::string finish();

    // Writes the space owed before the next character; false when there is no
    // room left for it, which settles the result.
    bool emit_pending_space();

    std::size_t limit;
    std::string out;
    std::size_t count = 0;  // code points in `out`
    bool pending_space = false;
    bool truncated = false;
};

}  // namespace wendlow::extract
