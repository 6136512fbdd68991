#pragma once
// The picker's conversation view: one session full-screen, read from the
// index a message at a time as it scrolls into sight, so that its first
// screen costs a few reads whatever the session's length. Messages are
// masked and labelled as `show` gives them; the find words are painted and
// `n`/`N` step from hit to hit.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "models/session_result.hpp"
#include "pick/screen_rows.hpp"
#include "store/thread_store.hpp"

namespace wendlow::pick {

struct ConversationView {
    models::SessionResult result;
    std::vector<std::int64_t> row_ids;  // the session's rows in conversation order
    // The first line on screen: a message and a line within its drawn lines.
    std::size_t top_message = 0;
    std::size_t top_line = 0;
    std::vector<std::string> words;          // painted and stepped through with n/N
    std::optional<std::size_t> current_hit;  // the message n/N last landed on
    // Typing a find: the words so far, shown on the bottom row.
    bool finding = false;
    std::string find_text;
    std::string notice;
    // Drawn lines by message, for the width they were drawn at.
    std::size_t drawn_width = 0;
    std::map<std::size_t, std::vector<Segments>> drawn;
};

// Opens the session of `result` at its best hit: the message of its best
// snippet, else the first message holding one of `words`, else the first
// message. Throws sqlite::DatabaseError.
ConversationView open_conversation(store::ThreadStore& store, const models::SessionResult& result,
                                   const std::vector<std::string>& words);

// The whole screen: a heading row, the session's lines from the top line
// on, and the status row (the keys, the find being typed, or a notice).
std::vector<Segments> conversation_screen(ConversationView& view, store::ThreadStore& store, std::size_t rows,
                                          std::size_t columns);

// Scrolls by `lines` (down when positive), never past the first line nor
// past the last message's first line.
void scroll_conversation(ConversationView& view, store::ThreadStore& store, std::ptrdiff_t lines,
                         std::size_t columns);
void scroll_to_start(ConversationView& view);
void scroll_to_end(ConversationView& view);

// Puts the next (or previous) message holding one of the words at the top;
// false, with a notice, when there is none.
bool step_to_hit(ConversationView& view, store::ThreadStore& store, bool forward);

// Makes `text`'s words the find words and steps to the first hit after the
// top message (wrapping round to the start).
void find_in_conversation(ConversationView& view, store::ThreadStore& store, const std::string& text);

// The lines one message is drawn as at `columns`: its heading, its text
// wrapped with an indent and the words painted, and a blank line.
std::vector<Segments> message_lines(const store::MessageRow& row, std::size_t position,
                                    const std::vector<std::string>& words, std::size_t columns);

}  // namespace wendlow::pick
