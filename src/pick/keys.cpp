// Turns key presses into the picker's actions through fixed tables, keeping no state between
// calls. A press that is already decoded goes straight to action_for, which sends KEY_* codes to
// function_key_action and sorts characters itself. An undecoded escape sequence is first tested by
// sequence_complete, then given a KEY_* code by key_of_sequence, so both routes end in the same
// table.
#define NCURSES_WIDECHAR 1
#include "pick/keys.hpp"

#include <curses.h>

namespace wendlow::pick {

namespace {

// Keeps the low five bits, as a terminal does for Ctrl with a letter: 'C' is 0x43, so ctrl('C') is
// 0x03.
constexpr std::uint32_t ctrl(char letter) { return static_cast<std::uint32_t>(letter) & 0x1F; }

constexpr std::uint32_t ESCAPE = 0x1B;
constexpr std::uint32_t DEL = 0x7F;

Action function_key_action(std::uint32_t code) {
    switch (code) {
        case KEY_LEFT:
            return Action::CursorLeft;
        case KEY_RIGHT:
            return Action::CursorRight;
        case KEY_UP:
            return Action::Up;
        case KEY_DOWN:
            return Action::Down;
        case KEY_PPAGE:
            return Action::PageUp;
        case KEY_NPAGE:
            return Action::PageDown;
        case KEY_HOME:
            return Action::First;
        case KEY_END:
            return Action::Last;
        case KEY_BACKSPACE:
            return Action::DeleteBefore;
        case KEY_DC:
            return Action::DeleteUnder;
        case KEY_ENTER:
            return Action::Resume;
        case KEY_RESIZE:
            return Action::Resize;
        default:
            return Action::None;
    }
}

}  // namespace

Action action_for(const KeyPress& key) {
    // The flag must be tested before the code, since the numbers overlap: KEY_DOWN is 258, which
    // is also the character U+0102.
    if (key.function_key) return key.alt ? Action::None : function_key_action(key.code);
    const std::uint32_t c = key.code;
    // Alt with any character but Enter does nothing, so Alt-x does not type an x.
    if (key.alt) return (c == '\r' || c == '\n') ? Action::PrintCommand : Action::None;
    if (c == '\r' || c == '\n') return Action::Resume;
    if (c == '\t') return Action::TogglePreview;
    if (c == ESCAPE || c == ctrl('C') || c == ctrl('G')) return Action::Quit;
    if (c == DEL || c == ctrl('H')) return Action::DeleteBefore;
    switch (c) {
        case ctrl('A'):
            return Action::LineStart;
        case ctrl('E'):
            return Action::LineEnd;
        case ctrl('B'):
            return Action::CursorLeft;
        case ctrl('F'):
            return Action::CursorRight;
        case ctrl('U'):
            return Action::KillToStart;
        case ctrl('W'):
            return Action::KillWord;
        case ctrl('P'):
            return Action::Up;
        case ctrl('N'):
            return Action::Down;
        case ctrl('Y'):
            return Action::PrintCommand;
        case ctrl('O'):
            return Action::OpenConversation;
        case ctrl('S'):
            return Action::CycleSource;
        case ctrl('R'):
            return Action::CycleSourceBack;
        case ctrl('D'):
            return Action::ToggleHere;
        case ctrl('Z'):
            return Action::Suspend;
        case ctrl('L'):
            return Action::Redraw;
        default:
            break;
    }
    // Control characters without a case above are dropped here, both those below 0x20 and the 0x80
    // to 0x9F range, so they never enter the query.
    if (c < 0x20 || (c >= 0x80 && c < 0xA0)) return Action::None;
    return Action::Insert;
}

bool sequence_complete(std::string_view sequence) {
    // A lone "[" is 0x5B, inside the final-byte range below, and would otherwise pass as its own
    // ending.
    if (sequence.size() < 2) return false;
    if (sequence[0] == 'O') return true;
    if (sequence[0] != '[') return true;  // not a control sequence: nothing more to wait for
    // Only the last byte is judged, which suits a sequence growing byte by byte: "[1;5" ends in
    // 0x35 and is unfinished, while "[1;5C" ends in 0x43 and is whole.
    const auto last = static_cast<unsigned char>(sequence.back());
    return sequence.size() >= 2 && last >= 0x40 && last <= 0x7E;
}

KeyPress key_of_sequence(std::string_view sequence) {
    struct Known {
        std::string_view sequence;
        int code;
    };
    static constexpr Known KNOWN[] = {
        {"[1~", KEY_HOME}, {"[7~", KEY_HOME}, {"[H", KEY_HOME},  {"OH", KEY_HOME},   {"[4~", KEY_END},
        {"[8~", KEY_END},  {"[F", KEY_END},   {"OF", KEY_END},   {"[5~", KEY_PPAGE}, {"[6~", KEY_NPAGE},
        {"[3~", KEY_DC},   {"[A", KEY_UP},    {"[B", KEY_DOWN},  {"[C", KEY_RIGHT},  {"[D", KEY_LEFT},
        {"OA", KEY_UP},    {"OB", KEY_DOWN},  {"OC", KEY_RIGHT}, {"OD", KEY_LEFT},
    };
    for (const Known& known : KNOWN) {
        // The whole sequence must match, so "[C" is Right but "[1;5C" falls through to code 0.
        if (known.sequence == sequence) return {static_cast<std::uint32_t>(known.code), true, false};
    }
    return {0, true, false};
}

}  // namespace wendlow::pick
