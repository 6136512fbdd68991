#pragma once
// Every command handler: takes the parsed command line, returns the exit status.

#include "cli/args.hpp"

namespace wendlow::cli {

int cmd_sources(const CliArgs& args);
int cmd_refresh(const CliArgs& args);
int cmd_start(const CliArgs& args);
int cmd_search(const CliArgs& args);
int cmd_pick(const CliArgs& args);
int cmd_doctor(const CliArgs& args);
int cmd_brief(const CliArgs& args);
int cmd_resume(const CliArgs& args);
int cmd_eval(const CliArgs& args);
int cmd_bench(const CliArgs& args);
int cmd_stats(const CliArgs& args);
int cmd_skill(const CliArgs& args);
int cmd_show(const CliArgs& args);
int cmd_export(const CliArgs& args);
int cmd_recent(const CliArgs& args);

// The program: parses `arguments` (without the program name), runs one command
// and returns its exit status. Nothing escapes it.
int main(int argc, char** argv);

}  // namespace wendlow::cli
