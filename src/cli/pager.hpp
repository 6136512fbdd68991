#pragma once
// Output to a terminal that pages when it must: lines are held until they
// fill the screen; output that fits is printed as it is, longer output goes
// to the user's pager ($PAGER, else `less -R`), started then with what was
// held. Output that is no terminal is written straight through.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wendlow::cli {

struct PagedOutput {
    bool may_page = false;  // standard output is a terminal
    std::size_t rows = 24;
    std::size_t columns = 80;
    // A less pattern that the pager opens at ("" for the top); given only to
    // less, which understands it.
    std::string start_pattern;
    std::string held;
    std::size_t held_lines = 0;
    int pager_input = -1;
    pid_t pager = -1;
    bool closed = false;  // the reader quit: nothing more is wanted
};

// Whether standard output is a terminal, and its rows.
PagedOutput paged_output_for_stdout();

// Writes one line (without its line break). False once the reader has gone
// (the pager quit): the caller may stop making lines.
bool write_line(PagedOutput& out, std::string_view line);

// Prints what is still held and waits for the pager, if one runs.
void finish_output(PagedOutput& out);

// A less pattern that matches `text` at the start of a line, its
// metacharacters escaped.
std::string line_start_pattern(std::string_view text);

// The words of the command that runs the pager, as argv: $PAGER through the
// shell when set and not empty (with `start_pattern` as "+/pattern" when
// its first word is less), else less -R [+/pattern].
std::vector<std::string> pager_command(const char* pager_variable, const std::string& start_pattern);

}  // namespace wendlow::cli
