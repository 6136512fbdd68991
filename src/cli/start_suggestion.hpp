#pragma once
// What the guided first run shows around the refresh: the sources found, in
// a few lines however many agents are known, and a query to try that finds
// something on this very home, not a made-up example.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/start_readiness.hpp"
#include "sqlite/connection.hpp"

namespace wendlow::cli {

// "  codex: 3 path(s) [builtin]" for every source with files, in order, then
// one line naming the sources with none ("  not found here: cursor, pi").
std::vector<std::string> discovery_lines(const std::vector<DiscoveryRow>& rows);

// A word of the texts, the first text that has one deciding: plain letters,
// 4 to 20 of them, not a stop word, the longest of that text (the first of
// equals), lower-cased; "" when none has one.
std::string suggested_word(const std::vector<std::string>& texts);

// suggested_word of the newest user messages of the index. Throws
// sqlite::DatabaseError.
std::string suggested_query(sqlite::Database& db);

}  // namespace wendlow::cli
