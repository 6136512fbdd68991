/*
 * Hands the arguments to the MCP server and returns its exit status.
 */
#include "mcp/server.hpp"

int main(int argc, char** argv) { return wendlow::mcp::main(argc, argv); }
