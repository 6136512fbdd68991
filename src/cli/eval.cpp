#include <iostream>

#include "cli/commands.hpp"

namespace wendlow::cli {

int cmd_eval(const CliArgs&) {
    std::cerr << "wendlow: the eval command is not available in this build yet\n";
    return 1;
}

}  // namespace wendlow::cli
