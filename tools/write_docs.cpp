// Build-time generator: writes the manual page and the shell completions,
// made from the grammar table, into the folder given as its only argument.

#include <fstream>
#include <iostream>
#include <string>

#include "cli/parser.hpp"
#include "cli/shell_docs.hpp"

namespace {

// One check of the stream state after closing covers opening, writing and flushing, because a
// failed open makes the later insertion do nothing.
bool write(const std::string& path, const std::string& content) {
    // Binary mode keeps "\n" from becoming "\r\n" on Windows.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    // Closing flushes buffered data, so it must come before the check or a late write error would
    // be missed.
    file.close();
    if (file) return true;
    std::cerr << "write_docs: cannot write " << path << "\n";
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: write_docs FOLDER\n";
        return 2;
    }
    using namespace wendlow::cli;
    const std::string folder = argv[1];
    const CommandSpec& program = program_grammar();
    // The && chain stops at the first failure and leaves earlier files in place. The folder must
    // already exist, since ofstream creates no directories.
    const bool written = write(folder + "/wendlow.1", manual_page(program)) &&
                         write(folder + "/wendlow.bash", bash_completion(program)) &&
                         write(folder + "/_wendlow", zsh_completion(program)) &&
                         write(folder + "/wendlow.fish", fish_completion(program)) &&
                         write(folder + "/wendlow-pick.bash", pick_binding_bash()) &&
                         write(folder + "/wendlow-pick.zsh", pick_binding_zsh()) &&
                         write(folder + "/wendlow-pick.fish", pick_binding_fish());
    return written ? 0 : 1;
}
