#pragma once
// What each key does. The terminal library decodes the escape sequences of
// arrows and paging keys into its own key codes; this turns those codes, and
// the control characters of a terminal in raw mode, into the picker's actions.

#include <cstdint>
#include <string_view>

namespace wendlow::pick {

enum class Action {
    None,
    Insert,  // the key's character goes into the query
    CursorLeft,
    CursorRight,
    LineStart,
    LineEnd,
    DeleteBefore,
    DeleteUnder,
    KillToStart,
    KillWord,
    Up,
    Down,
    PageUp,
    PageDown,
    First,
    Last,
    Resume,
    PrintCommand,
    TogglePreview,
    OpenConversation,  // the highlighted session, full-screen
    CycleSource,
    CycleSourceBack,
    ToggleHere,
    Quit,
    Suspend,
    Redraw,
    Resize,
};

// One key as the terminal library reports it: a character (`function_key`
// false) or one of its KEY_* codes (`function_key` true). `alt` is set when
// the key came right after a lone Escape.
struct KeyPress {
    std::uint32_t code = 0;
    bool function_key = false;
    bool alt = false;
};

// The action of a key; Insert for a printable character.
Action action_for(const KeyPress& key);

// The key of an escape sequence that the terminal library did not decode
// (what follows the Escape: "[1~", "OH", "[1;5C"): Home, End, the arrows and
// the paging keys as the terminals that tmux and screen emulate send them;
// any other complete sequence is a key without an action (code 0, a function
// key), so that none of its bytes reach the query.
KeyPress key_of_sequence(std::string_view sequence);

// True when `sequence` (after the Escape) is a whole control sequence: "[",
// parameters and intermediates, then a final byte; or "O" and one more.
bool sequence_complete(std::string_view sequence);

}  // namespace wendlow::pick
