#include <iostream>

#include "cli/commands.hpp"

namespace wendlow::cli {

int cmd_sources(const CliArgs&) {
    std::cerr << "wendlow: the sources command is not available in this build yet\n";
    return 1;
}

}  // namespace wendlow::cli
