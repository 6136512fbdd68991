#include <iostream>

#include "cli/commands.hpp"

namespace wendlow::cli {

int cmd_bench(const CliArgs&) {
    std::cerr << "wendlow: the bench command is not available in this build yet\n";
    return 1;
}

}  // namespace wendlow::cli
