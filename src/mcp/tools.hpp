#pragma once
// wendlow's tools for Model Context Protocol clients: search, brief, resume,
// sources, doctor and refresh, each running the same code as its command on
// an index opened for that one call.

#include <string>
#include <vector>

#include "mcp/protocol.hpp"

namespace wendlow::mcp {

// Where the tools find the index, the profile file and the agents' stores.
struct ServerOptions {
    std::string db;
    std::string config;
    std::string home;
};

// The tools in the order tools/list shows them. Each call loads the profile
// file strictly and opens the index anew, and closes it before returning.
std::vector<ToolSpec> wendlow_tools(const ServerOptions& options);

// The schemas and texts of the tools, without their handlers (tools/list).
std::vector<ToolSpec> tool_descriptions();

}  // namespace wendlow::mcp
