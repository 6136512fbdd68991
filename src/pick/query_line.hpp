#pragma once
// The query line and its editing keys. The cursor is a byte offset that
// always stands on a code point boundary.

#include <cstddef>
#include <string>
#include <string_view>

namespace wendlow::pick {

struct QueryLine {
    std::string text;
    std::size_t cursor = 0;  // byte offset into text
};

// A query line holding `text` with the cursor at its end.
QueryLine query_line_with(std::string text);

void insert_text(QueryLine& line, std::string_view utf8);
void move_left(QueryLine& line);   // one code point
void move_right(QueryLine& line);  // one code point
void move_to_start(QueryLine& line);
void move_to_end(QueryLine& line);
// Deletes the code point before the cursor.
void delete_before(QueryLine& line);
// Deletes the code point under the cursor.
void delete_under(QueryLine& line);
// Deletes from the start of the line to the cursor.
void kill_to_start(QueryLine& line);
// Deletes the word before the cursor and the spaces after it (as a shell's
// Ctrl-W does: the spaces before the cursor, then the run of non-spaces).
void kill_word_before(QueryLine& line);

}  // namespace wendlow::pick
