// Key bindings for `wendlow pick` in bash, zsh and fish: Ctrl-G opens the
// picker, and the command it prints for the chosen session runs in the shell
// itself (so `cd` and history work as if it had been typed). The picker draws
// on the terminal through standard error while the command comes back on
// standard output.

#include "cli/shell_docs.hpp"

namespace wendlow::cli {

std::string pick_binding_bash() {
    return "# wendlow pick on Ctrl-G for bash: source this file from ~/.bashrc.\n"
           "# The chosen session's resume command lands on the command line; Enter runs it.\n"
           "_wendlow_pick() {\n"
           "    local command\n"
           "    command=$(wendlow pick --print) || return\n"
           "    READLINE_LINE=$command\n"
           "    READLINE_POINT=${#command}\n"
           "}\n"
           "bind -x '\"\\C-g\": _wendlow_pick'\n";
}

std::string pick_binding_zsh() {
    return "# wendlow pick on Ctrl-G for zsh: source this file from ~/.zshrc.\n"
           "# The chosen session's resume command runs at once (and joins the history).\n"
           "_wendlow_pick() {\n"
           "    local command\n"
           "    command=$(wendlow pick --print </dev/tty) || { zle reset-prompt; return }\n"
           "    BUFFER=$command\n"
           "    zle accept-line\n"
           "}\n"
           "zle -N _wendlow_pick\n"
           "bindkey '^G' _wendlow_pick\n";
}

std::string pick_binding_fish() {
    return "# wendlow pick on Ctrl-G for fish: source this file from ~/.config/fish/config.fish.\n"
           "# The chosen session's resume command runs at once (and joins the history).\n"
           "function _wendlow_pick\n"
           "    set -l command (wendlow pick --print)\n"
           "    or begin\n"
           "        commandline -f repaint\n"
           "        return\n"
           "    end\n"
           "    commandline --replace -- $command\n"
           "    # The picker's screen hid the prompt: draw it again before the command runs.\n"
           "    commandline -f repaint execute\n"
           "end\n"
           "bind \\cg _wendlow_pick\n";
}

}  // namespace wendlow::cli
