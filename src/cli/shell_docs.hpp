#pragma once
// The manual page and the shell completions, generated from the grammar table
// when the program is built, so that they name exactly the commands and
// options that the parser accepts and never drift from `--help`.

#include <string>

#include "cli/parser.hpp"

namespace wendlow::cli {

// What an option is for: its help text in the grammar table, else the text
// the manual page gives the options that --help lists without one (`level`
// is the command or sub-command name, "" at the program level); "" when
// neither has one.
std::string option_description(const std::string& level, const OptionSpec& option);

// What a positional argument is: its help text in the grammar table, else the
// manual page's text for it; "" when neither has one.
std::string positional_description(const std::string& level, const PositionalSpec& positional);

// Text that a command's help page ends with (the picker's keys); "" for most.
std::string command_epilog(const std::string& level);

// The manual page wendlow(1) in roff (man macros).
std::string manual_page(const CommandSpec& program);

// Completion scripts. Each knows every command, sub-command and option, offers
// file names for path values and the choices of an option with choices, and
// completes `--source` with the names that `wendlow sources --json` lists
// (built-in sources and profiles) and `--cwd` with folders; `sources remove`
// gets the profile names. zsh and fish show each option's description.
std::string bash_completion(const CommandSpec& program);
std::string zsh_completion(const CommandSpec& program);
std::string fish_completion(const CommandSpec& program);

// Ctrl-G bindings that open `wendlow pick` and run (fish, zsh) or place on the
// command line (bash) the resume command of the session chosen.
std::string pick_binding_bash();
std::string pick_binding_zsh();
std::string pick_binding_fish();

}  // namespace wendlow::cli
