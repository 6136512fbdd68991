#pragma once
// The command-line grammar engine. A grammar is a tree of CommandSpec levels
// (the program, its commands, the sub-commands of `sources`); each level lists
// its options and positional arguments with the setter that stores a value into
// CliArgs. Parsing runs in two stages:
//
//   1. parse_tokens: splits the raw arguments into levels, option occurrences
//      and positional values (prefixes, "--opt=value", negative numbers, "--",
//      help and version requests). Values stay raw text.
//   2. build_args: starts from the defaults and applies every occurrence in
//      order through its setter, which converts and validates the value.
//
// Either stage reports a command line that does not fit with UsageError, which
// carries the usage of the level concerned.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cli/args.hpp"

namespace wendlow::cli {

inline constexpr const char* PROGRAM_NAME = "wendlow";
inline constexpr const char* VERSION = WENDLOW_VERSION;

enum class ValueKind { Flag, Text, Integer, Number, Path };
enum class Repeat { Once, Many };
enum class Visibility { Shown, Hidden };

// Stores one raw value into the record; throws InvalidArgumentValue when the
// text does not convert (flags receive an empty text).
using Setter = std::function<void(CliArgs&, const std::string&)>;

// A value that does not convert; the message is the reason alone
// ("invalid int value: 'x'"), the parser prefixes the argument's name.
struct InvalidArgumentValue : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

struct OptionSpec {
    std::string name;  // "--limit-files"
    ValueKind kind = ValueKind::Flag;
    std::string help;  // empty: listed without text
    Setter set;
    Repeat repeat = Repeat::Once;
    bool required = false;
    Visibility visibility = Visibility::Shown;
    std::vector<std::string> choices;  // empty: any value
};

struct PositionalSpec {
    std::string name;  // the field name, shown in usage
    std::string help;
    Setter set;
    Repeat repeat = Repeat::Once;  // Many: one or more adjacent words
    bool required = true;          // false: may be left out
};

using Handler = int (*)(const CliArgs&);

struct CommandSpec {
    std::string name;
    std::string help;
    Handler handler = nullptr;
    std::vector<OptionSpec> options;
    std::vector<PositionalSpec> positionals;
    std::vector<CommandSpec> subcommands;
    bool subcommand_required = false;
    // Applied before any option: per-command defaults that differ from CliArgs's.
    std::function<void(CliArgs&)> defaults;
};

// The chain of levels from the program down to the chosen (sub-)command.
using LevelPath = std::vector<const CommandSpec*>;

// A command line that does not fit the grammar: `usage` is the usage block of
// the level concerned, `prog` its name ("wendlow search"), `what()` the reason.
struct UsageError : std::runtime_error {
    UsageError(std::string usage_, std::string prog_, const std::string& message)
        : std::runtime_error(message), usage(std::move(usage_)), prog(std::move(prog_)) {}
    std::string usage;
    std::string prog;
};

struct Occurrence {
    std::size_t level = 0;                       // index into RawArgs::levels
    const OptionSpec* option = nullptr;          // set for an option
    const PositionalSpec* positional = nullptr;  // set for a positional value
    std::string value;
};

// Stage 1's result. When `help` or `version` is set, nothing else matters.
struct RawArgs {
    LevelPath levels;  // always starts with the program level
    std::vector<Occurrence> occurrences;
    bool help = false;
    bool version = false;
};

// The locations and home directory computed once at start.
struct Defaults {
    std::string db;
    std::string config;
    std::string home;
};

// Stage 1. Throws UsageError.
RawArgs parse_tokens(const CommandSpec& program, const std::vector<std::string>& tokens);
// Stage 2. Throws UsageError.
CliArgs build_args(const RawArgs& raw, const Defaults& defaults);

// True for arguments that read as a negative number ("-1", "-2.5", "-.5",
// "-1e3"); such arguments are values, not options.
bool looks_like_negative_number(const std::string& token);

// "wendlow", "wendlow search", "wendlow sources add".
std::string prog_name(const LevelPath& levels);
// The "usage: ..." block of the last level, ending with a newline.
std::string usage_text(const LevelPath& levels);
// Usage, then the positional arguments and options with their help texts.
std::string help_text(const LevelPath& levels);
// The placeholder of an option's value in usage and help: "{a,b}" for
// choices, else the name in capitals ("--limit-files" gives LIMIT_FILES).
std::string metavar(const OptionSpec& option);

// Value conversions shared by the setters; throw InvalidArgumentValue.
std::int64_t parse_integer(const std::string& text);
double parse_number(const std::string& text);

// The program's grammar: global options, every command and its handler.
const CommandSpec& program_grammar();

}  // namespace wendlow::cli
