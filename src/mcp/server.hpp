#pragma once
// The stdio server: reads message lines from one descriptor, answers on
// another, one request at a time, until the input ends.

#include <string>
#include <vector>

#include "mcp/line_reader.hpp"
#include "mcp/protocol.hpp"
#include "mcp/tools.hpp"

namespace wendlow::mcp {

// Serves until `in_fd` ends or `out_fd` can no longer be written. Returns the
// exit status: 0 at the end of the input, 1 when the output failed.
int serve(int in_fd, int out_fd, const std::vector<ToolSpec>& tools,
          std::size_t max_line_bytes = MAX_LINE_BYTES);

// The program `wendlow-mcp`: options --db, --config, --help, --version.
// Returns the exit status (2 for a command line it does not understand).
int main(int argc, char** argv);

}  // namespace wendlow::mcp
