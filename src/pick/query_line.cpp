/*
 * Edits a UTF-8 string around a byte cursor. Moves and deletions of one code point find their
 * target with two helpers that step over continuation bytes, and at either end of the text they
 * change nothing. The functions count on a cursor that is within the text and on a code point
 * boundary, and keep it so as long as inserted text is whole UTF-8.
 */
#include "pick/query_line.hpp"

namespace wendlow::pick {

namespace {

// Continuation bytes have the form 10xxxxxx. In "é" (C3 A9), A9 & C0 is 80, but C3 & C0 is C0.
bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t previous_boundary(const std::string& text, std::size_t pos) {
    if (pos == 0) return 0;
    --pos;
    while (pos > 0 && continuation_byte(text[pos])) --pos;
    return pos;
}

std::size_t next_boundary(const std::string& text, std::size_t pos) {
    if (pos >= text.size()) return text.size();
    ++pos;
    while (pos < text.size() && continuation_byte(text[pos])) ++pos;
    return pos;
}

}  // namespace

QueryLine query_line_with(std::string text) {
    QueryLine line{std::move(text), 0};
    line.cursor = line.text.size();
    return line;
}

void insert_text(QueryLine& line, std::string_view utf8) {
    line.text.insert(line.cursor, utf8);
    line.cursor += utf8.size();
}

void move_left(QueryLine& line) { line.cursor = previous_boundary(line.text, line.cursor); }
void move_right(QueryLine& line) { line.cursor = next_boundary(line.text, line.cursor); }
void move_to_start(QueryLine& line) { line.cursor = 0; }
void move_to_end(QueryLine& line) { line.cursor = line.text.size(); }

void delete_before(QueryLine& line) {
    const std::size_t start = previous_boundary(line.text, line.cursor);
    line.text.erase(start, line.cursor - start);
    line.cursor = start;
}

void delete_under(QueryLine& line) {
    const std::size_t end = next_boundary(line.text, line.cursor);
    line.text.erase(line.cursor, end - line.cursor);
}

void kill_to_start(QueryLine& line) {
    line.text.erase(0, line.cursor);
    line.cursor = 0;
}

void kill_word_before(QueryLine& line) {
    // With the cursor at the end of "foo bar  ", start goes from 9 to 7 over the spaces, then to 4
    // over the word, leaving "foo ". A space byte cannot occur inside a longer UTF-8 sequence, so
    // start is on a boundary.
    std::size_t start = line.cursor;
    while (start > 0 && line.text[start - 1] == ' ') --start;
    while (start > 0 && line.text[start - 1] != ' ') --start;
    line.text.erase(start, line.cursor - start);
    line.cursor = start;
}

}  // namespace wendlow::pick
