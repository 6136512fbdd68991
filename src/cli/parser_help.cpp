// Usage lines and help pages, laid out the way Python's argparse lays them out
// (a layout command-line users already know): optional parts in brackets, then
// the positional parts, wrapped under the program name; help entries aligned
// in a column that never starts further right than 24.

#include <algorithm>
#include <cctype>

#include "cli/parser.hpp"
#include "cli/shell_docs.hpp"

namespace wendlow::cli {

namespace {

constexpr std::size_t WIDTH = 80;
constexpr std::size_t MAX_HELP_POSITION = 24;

}  // namespace

std::string metavar(const OptionSpec& option) {
    if (!option.choices.empty()) {
        std::string out = "{";
        for (std::size_t i = 0; i < option.choices.size(); ++i) out += (i ? "," : "") + option.choices[i];
        return out + "}";
    }
    std::string out;
    // "--output" gives OUTPUT, a short "-o" gives O.
    const std::size_t name_start = std::min(option.name.find_first_not_of('-'), option.name.size());
    for (char c : option.name.substr(name_start)) out += c == '-' ? '_' : static_cast<char>(std::toupper(c));
    return out;
}

namespace {

std::string option_usage(const OptionSpec& option) {
    return option.kind == ValueKind::Flag ? option.name : option.name + " " + metavar(option);
}

std::string subcommand_choices(const CommandSpec& level) {
    std::string out = "{";
    for (std::size_t i = 0; i < level.subcommands.size(); ++i)
        out += (i ? "," : "") + level.subcommands[i].name;
    return out + "}";
}

// Greedy fill of `parts` into lines no wider than WIDTH, continuation lines
// indented by `indent`.
void wrap_into(std::string& out, std::size_t& column, const std::vector<std::string>& parts,
               std::size_t indent) {
    for (const auto& part : parts) {
        if (column > indent && column + 1 + part.size() > WIDTH) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        }
        if (column > indent) {
            out += " ";
            ++column;
        }
        out += part;
        column += part.size();
    }
}

struct Entry {
    std::string invocation;
    std::string help;
    std::size_t indent = 2;
};

// The column where help texts start, shared by every group of one page.
std::size_t help_position(const std::vector<Entry>& entries) {
    std::size_t longest = 0;
    for (const auto& e : entries) longest = std::max(longest, e.indent + e.invocation.size());
    return std::min(longest + 2, MAX_HELP_POSITION);
}

// A help text filled into lines no wider than WIDTH, continuation lines
// starting at `position`.
std::string wrapped_help(const std::string& help, std::size_t position) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < help.size()) {
        const std::size_t end = std::min(help.find(' ', start), help.size());
        if (end > start) words.push_back(help.substr(start, end - start));
        start = end + 1;
    }
    std::string out;
    std::size_t column = position;
    for (const std::string& word : words) {
        if (column > position && column + 1 + word.size() > WIDTH) {
            out += "\n" + std::string(position, ' ');
            column = position;
        }
        if (column > position) {
            out += " ";
            ++column;
        }
        out += word;
        column += word.size();
    }
    return out;
}

// One line per entry; an invocation too long for the column puts its help on
// the next line.
std::string format_entries(const std::vector<Entry>& entries, std::size_t position) {
    std::string out;
    for (const auto& e : entries) {
        std::string line = std::string(e.indent, ' ') + e.invocation;
        if (!e.help.empty()) {
            if (line.size() + 2 <= position) {
                line += std::string(position - line.size(), ' ');
            } else {
                line += "\n" + std::string(position, ' ');
            }
            line += wrapped_help(e.help, position);
        }
        out += line + "\n";
    }
    return out;
}

}  // namespace

std::string prog_name(const LevelPath& levels) {
    std::string out = PROGRAM_NAME;
    for (std::size_t i = 1; i < levels.size(); ++i) out += " " + levels[i]->name;
    return out;
}

std::string usage_text(const LevelPath& levels) {
    const CommandSpec& level = *levels.back();
    std::vector<std::string> optional_parts = {"[-h]"};
    if (levels.size() == 1) optional_parts.push_back("[--version]");
    for (const auto& option : level.options) {
        if (option.visibility == Visibility::Hidden) continue;
        optional_parts.push_back(option.required ? option_usage(option) : "[" + option_usage(option) + "]");
    }
    std::vector<std::string> positional_parts;
    for (const auto& positional : level.positionals) {
        std::string part = positional.repeat == Repeat::Many
                               ? positional.name + " [" + positional.name + " ...]"
                               : positional.name;
        positional_parts.push_back(positional.required ? part : "[" + part + "]");
    }
    if (!level.subcommands.empty()) {
        std::string choice = subcommand_choices(level) + " ...";
        positional_parts.push_back(level.subcommand_required ? choice : "[" + choice + "]");
    }

    std::string out = "usage: " + prog_name(levels);
    std::size_t indent = out.size() + 1;
    // A long program name would leave no room: continue under "usage:".
    if (indent > WIDTH / 2) indent = 7;
    std::size_t column = out.size();
    out += " ";
    ++column;
    std::size_t line_start = column;
    wrap_into(out, column, optional_parts, indent);

    std::size_t positional_width = 0;
    for (const auto& part : positional_parts) positional_width += part.size() + 1;
    // Positional parts stay together on a line of their own when they do not fit.
    if (!positional_parts.empty() && column > line_start && column + positional_width > WIDTH) {
        out += "\n" + std::string(indent, ' ');
        column = indent;
    }
    wrap_into(out, column, positional_parts, indent);
    return out + "\n";
}

std::string help_text(const LevelPath& levels) {
    const CommandSpec& level = *levels.back();
    std::string out = usage_text(levels);
    if (levels.size() > 1 && !level.help.empty()) out += "\n" + level.help + "\n";

    // The texts of the manual page, so that --help says as much as `man wendlow`.
    const std::string level_name = levels.size() > 1 ? level.name : "";
    std::vector<Entry> positionals;
    for (const auto& positional : level.positionals)
        positionals.push_back({positional.name, positional_description(level_name, positional)});
    if (!level.subcommands.empty()) {
        positionals.push_back({subcommand_choices(level), ""});
        for (const auto& sub : level.subcommands) positionals.push_back({sub.name, sub.help, 4});
    }
    std::vector<Entry> options = {{"-h, --help", "show this help message and exit"}};
    if (levels.size() == 1) options.push_back({"--version", "show program's version number and exit"});
    for (const auto& option : level.options) {
        if (option.visibility == Visibility::Hidden) continue;
        options.push_back({option_usage(option), option_description(level_name, option)});
    }

    // One column for both groups, as the entries are read together.
    std::vector<Entry> all = positionals;
    all.insert(all.end(), options.begin(), options.end());
    const std::size_t position = help_position(all);
    if (!positionals.empty()) out += "\npositional arguments:\n" + format_entries(positionals, position);
    out += "\noptions:\n" + format_entries(options, position);
    if (const std::string epilog = command_epilog(level_name); !epilog.empty()) out += "\n" + epilog;
    return out;
}

}  // namespace wendlow::cli
