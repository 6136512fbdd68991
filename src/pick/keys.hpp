#pragma once
// What each key does. The terminal library decodes the escape sequences of
// arrows and paging keys into its own key codes; this turns those codes, and
// the control characters of a terminal in raw mode, into the picker's actions.

#include <cstdint>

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

}  // namespace wendlow::pick
