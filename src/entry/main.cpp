/*
 * Hands the arguments to the command line and returns its exit status.
 */
#include "cli/commands.hpp"

int main(int argc, char** argv) { return wendlow::cli::main(argc, argv); }
