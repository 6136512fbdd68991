#include <iostream>

#include "cli/commands.hpp"

namespace wendlow::cli {

int cmd_refresh(const CliArgs&) {
    std::cerr << "wendlow: the refresh command is not available in this build yet\n";
    return 1;
}

}  // namespace wendlow::cli
