#include <iostream>

#include "cli/commands.hpp"

namespace wendlow::cli {

int cmd_stats(const CliArgs&) { return 1; }

int main(int, char**) {
    std::cerr << "wendlow: not built yet\n";
    return 2;
}

}  // namespace wendlow::cli
