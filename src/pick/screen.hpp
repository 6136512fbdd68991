#pragma once
// The terminal as the picker draws on it, through ncurses: the alternate
// screen, raw keys, rows of painted text. ncurses was chosen because it places
// wide characters by the same wcwidth table as the layout, redraws only what
// changed, and saves and restores the terminal's modes in one place.

#include <cstdio>
#include <optional>
#include <stdexcept>

#include "pick/keys.hpp"
#include "pick/screen_rows.hpp"

struct screen;  // ncurses' SCREEN

namespace wendlow::pick {

// The terminal cannot be driven: not one that can move the cursor.
struct NoTerminal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Colour { No, Yes };

class Screen {
public:
    // Takes over the terminal: keys from `in`, drawing on `out`, both the same
    // terminal. Colour only when asked for and the terminal has it. Throws
    // NoTerminal.
    Screen(std::FILE* in, std::FILE* out, Colour colour);
    // Puts the terminal back as it was (modes, main screen, cursor).
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    int rows() const;
    int columns() const;

    // Gives the terminal back for a while (to stop the process, say), and
    // takes it again with everything redrawn.
    void leave();
    void come_back();
    // Reads the terminal's size again after SIGWINCH.
    void fit_to_terminal();
    // The next redraw repaints every cell.
    void repaint_all();

    void draw(int row, const Segments& segments, bool selected = false);
    void place_cursor(int row, int column);
    // Sends what changed to the terminal.
    void show();

    // The next key, or nullopt when none is waiting.
    std::optional<KeyPress> read_key();

private:
    ::screen* screen_ = nullptr;
    bool colour_ = false;
};

}  // namespace wendlow::pick
