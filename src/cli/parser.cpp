// Both parsing stages. Stage 1 walks the arguments once, left to right, and
// keeps a small state per level: the next positional slot, whether a
// one-or-more positional is being collected (an option closes it, so the
// search words must stand together), and whether "--" has been seen. A
// positional word with no slot left either chooses a sub-command or is an
// error. Descending into a sub-command never comes back: everything after the
// command word belongs to the command.

#include "cli/parser.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace wendlow::cli {

namespace {

bool starts_with(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool is_option_like(const std::string& token) {
    return token.size() >= 2 && token[0] == '-' && !looks_like_negative_number(token);
}

std::string quoted_list(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ", ";
        out += "'" + item + "'";
    }
    return out;
}

std::string join(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

std::string trim_ascii_space(const std::string& text) {
    const char* space = " \t\n\r\f\v";
    auto first = text.find_first_not_of(space);
    if (first == std::string::npos) return "";
    auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

[[noreturn]] void usage_error(const LevelPath& levels, const std::string& message) {
    throw UsageError(usage_text(levels), prog_name(levels), message);
}

// The error for a token that names no option. Where the level takes words of
// free text (the search query), the token may well be a query word that
// begins with a dash ("-Werror"), so the error says how to pass one.
std::string unrecognized_option(const CommandSpec& level, const std::string& token) {
    const bool takes_words = std::any_of(level.positionals.begin(), level.positionals.end(),
                                         [](const PositionalSpec& p) { return p.repeat == Repeat::Many; });
    std::string message = "unrecognized arguments: " + token;
    if (takes_words) message += " (put `--` before a query that begins with -)";
    return message;
}

// What a token naming an option resolved to at the current level.
struct Resolved {
    enum Kind { Option, Help, Version } kind = Option;
    const OptionSpec* option = nullptr;
};

// Finds the option that `name` ("--lim", "-h") names at `level`: an exact name
// first, else the one long option it is a prefix of. Throws UsageError.
Resolved resolve_option(const LevelPath& levels, const std::string& name, const std::string& token) {
    const CommandSpec& level = *levels.back();
    const bool program_level = levels.size() == 1;
    if (name == "-h" || name == "--help") return {Resolved::Help, nullptr};
    if (program_level && name == "--version") return {Resolved::Version, nullptr};
    for (const auto& option : level.options) {
        if (option.name == name) return {Resolved::Option, &option};
    }
    if (!starts_with(name, "--") || name.size() < 3) usage_error(levels, unrecognized_option(level, token));

    std::vector<std::string> names;
    std::vector<Resolved> found;
    if (starts_with("--help", name)) {
        names.push_back("--help");
        found.push_back({Resolved::Help, nullptr});
    }
    if (program_level && starts_with("--version", name)) {
        names.push_back("--version");
        found.push_back({Resolved::Version, nullptr});
    }
    for (const auto& option : level.options) {
        if (starts_with(option.name, name)) {
            names.push_back(option.name);
            found.push_back({Resolved::Option, &option});
        }
    }
    if (found.empty()) usage_error(levels, unrecognized_option(level, token));
    if (found.size() > 1)
        usage_error(levels, "ambiguous option: " + name + " could match " + join(names, ", "));
    return found.front();
}

// Names of the required arguments still missing at a level, in usage order.
std::vector<std::string> missing_required(const CommandSpec& level, std::size_t filled_positionals,
                                          const std::vector<const OptionSpec*>& seen) {
    std::vector<std::string> missing;
    for (const auto& option : level.options) {
        if (option.required && std::find(seen.begin(), seen.end(), &option) == seen.end()) {
            missing.push_back(option.name);
        }
    }
    for (std::size_t i = filled_positionals; i < level.positionals.size(); ++i) {
        if (level.positionals[i].required) missing.push_back(level.positionals[i].name);
    }
    return missing;
}

}  // namespace

bool looks_like_negative_number(const std::string& token) {
    if (token.size() < 2 || token[0] != '-') return false;
    std::size_t i = 1;
    auto digits = [&] {
        std::size_t start = i;
        while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
        return i - start;
    };
    std::size_t whole = digits();
    std::size_t fraction = 0;
    if (i < token.size() && token[i] == '.') {
        ++i;
        fraction = digits();
    }
    if (whole + fraction == 0) return false;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == token.size();
}

std::int64_t parse_integer(const std::string& text) {
    std::string t = trim_ascii_space(text);
    const char* first = t.data();
    const char* last = t.data() + t.size();
    if (first != last && *first == '+') ++first;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    if (t.empty() || ec != std::errc() || end != last || (first != t.data() && *first == '-')) {
        throw InvalidArgumentValue("invalid int value: '" + text + "'");
    }
    return value;
}

double parse_number(const std::string& text) {
    std::string t = trim_ascii_space(text);
    const char* first = t.data();
    const char* last = t.data() + t.size();
    if (first != last && *first == '+') ++first;
    double value = 0;
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // Infinities and NaN are refused: every numeric option is a count of days,
    // a ratio or a time limit, where they would only feed undefined arithmetic.
    if (t.empty() || ec != std::errc() || end != last || (first != t.data() && *first == '-') ||
        !std::isfinite(value)) {
        throw InvalidArgumentValue("invalid float value: '" + text + "'");
    }
    return value;
}

namespace {

// Where the walk over the tokens stands: the levels chosen so far, the next
// positional of the innermost level, and the options given at that level.
struct TokenWalk {
    RawArgs raw;
    std::size_t next_positional = 0;
    bool collecting_many = false;   // a Repeat::Many positional takes every further word
    bool only_positionals = false;  // after "--"
    std::vector<const OptionSpec*> seen;

    std::size_t level_index() const { return raw.levels.size() - 1; }
    const CommandSpec& level() const { return *raw.levels.back(); }
};

// An option token at `i`, with its value from "--name=value" or the next
// token. Returns the index after what it used; sets help or version and
// returns past the end when the token asks for them.
std::size_t take_option(TokenWalk& walk, const std::vector<std::string>& tokens, std::size_t i) {
    const std::string& token = tokens[i];
    if (walk.collecting_many) {
        walk.collecting_many = false;
        ++walk.next_positional;
    }
    std::string name = token;
    std::optional<std::string> inline_value;
    if (starts_with(token, "--")) {
        auto eq = token.find('=');
        if (eq != std::string::npos) {
            name = token.substr(0, eq);
            inline_value = token.substr(eq + 1);
        }
    }
    Resolved resolved = resolve_option(walk.raw.levels, name, token);
    if (resolved.kind == Resolved::Help) {
        walk.raw.help = true;
        return tokens.size();
    }
    if (resolved.kind == Resolved::Version) {
        walk.raw.version = true;
        return tokens.size();
    }
    const OptionSpec& option = *resolved.option;
    walk.seen.push_back(&option);
    if (option.kind == ValueKind::Flag) {
        if (inline_value) {
            usage_error(walk.raw.levels,
                        "argument " + option.name + ": ignored explicit argument '" + *inline_value + "'");
        }
        walk.raw.occurrences.push_back({walk.level_index(), &option, nullptr, ""});
        return i + 1;
    }
    if (inline_value) {
        walk.raw.occurrences.push_back({walk.level_index(), &option, nullptr, *inline_value});
        return i + 1;
    }
    if (i + 1 >= tokens.size() || tokens[i + 1] == "--" || is_option_like(tokens[i + 1])) {
        usage_error(walk.raw.levels, "argument " + option.name + ": expected one argument");
    }
    walk.raw.occurrences.push_back({walk.level_index(), &option, nullptr, tokens[i + 1]});
    return i + 2;
}

// A word for the innermost level's next positional. False when that level
// has no positional left.
bool take_positional(TokenWalk& walk, const std::string& token) {
    const CommandSpec& level = walk.level();
    if (walk.collecting_many) {
        walk.raw.occurrences.push_back(
            {walk.level_index(), nullptr, &level.positionals[walk.next_positional], token});
        return true;
    }
    if (walk.next_positional >= level.positionals.size()) return false;
    const PositionalSpec& positional = level.positionals[walk.next_positional];
    walk.raw.occurrences.push_back({walk.level_index(), nullptr, &positional, token});
    if (positional.repeat == Repeat::Many) {
        walk.collecting_many = true;
    } else {
        ++walk.next_positional;
    }
    return true;
}

void require_complete(const TokenWalk& walk, std::vector<std::string> missing) {
    if (!missing.empty()) {
        usage_error(walk.raw.levels, "the following arguments are required: " + join(missing, ", "));
    }
}

// A command word: the innermost level must be complete, then the chosen
// subcommand becomes the new innermost level. False when the level has none.
bool enter_subcommand(TokenWalk& walk, const std::string& token) {
    const CommandSpec& level = walk.level();
    if (level.subcommands.empty()) return false;
    auto chosen = std::find_if(level.subcommands.begin(), level.subcommands.end(),
                               [&](const CommandSpec& sub) { return sub.name == token; });
    if (chosen == level.subcommands.end()) {
        std::vector<std::string> names;
        for (const auto& sub : level.subcommands) names.push_back(sub.name);
        usage_error(walk.raw.levels,
                    "argument " + std::string(walk.level_index() == 0 ? "command" : "sources_command") +
                        ": invalid choice: '" + token + "' (choose from " + quoted_list(names) + ")");
    }
    require_complete(walk, missing_required(level, walk.next_positional, walk.seen));
    walk.raw.levels.push_back(&*chosen);
    walk.next_positional = 0;
    walk.collecting_many = false;
    walk.only_positionals = false;
    walk.seen.clear();
    return true;
}

}  // namespace

RawArgs parse_tokens(const CommandSpec& program, const std::vector<std::string>& tokens) {
    TokenWalk walk;
    walk.raw.levels.push_back(&program);
    std::size_t i = 0;
    while (i < tokens.size()) {
        const std::string& token = tokens[i];
        if (!walk.only_positionals && token == "--") {
            walk.only_positionals = true;
            ++i;
        } else if (!walk.only_positionals && is_option_like(token)) {
            i = take_option(walk, tokens, i);
            if (walk.raw.help || walk.raw.version) return walk.raw;
        } else if (take_positional(walk, token) || enter_subcommand(walk, token)) {
            ++i;
        } else {
            usage_error(walk.raw.levels, "unrecognized arguments: " + token);
        }
    }

    if (walk.collecting_many) ++walk.next_positional;
    auto missing = missing_required(walk.level(), walk.next_positional, walk.seen);
    if (walk.level().subcommand_required) {
        missing.push_back(walk.raw.levels.size() == 1 ? "command" : "sources_command");
    }
    require_complete(walk, std::move(missing));
    return walk.raw;
}

CliArgs build_args(const RawArgs& raw, const Defaults& defaults) {
    CliArgs args;
    args.db = defaults.db;
    args.config = defaults.config;
    args.home = defaults.home;
    if (raw.levels.size() > 1) args.command = raw.levels[1]->name;
    if (raw.levels.size() > 2) args.sources_command = raw.levels[2]->name;
    for (const CommandSpec* level : raw.levels) {
        if (level->defaults) level->defaults(args);
    }

    for (const auto& occurrence : raw.occurrences) {
        LevelPath levels(raw.levels.begin(),
                         raw.levels.begin() + static_cast<std::ptrdiff_t>(occurrence.level) + 1);
        const std::string argument =
            occurrence.option ? occurrence.option->name : occurrence.positional->name;
        const Setter& set = occurrence.option ? occurrence.option->set : occurrence.positional->set;
        if (occurrence.option && !occurrence.option->choices.empty()) {
            const auto& choices = occurrence.option->choices;
            if (std::find(choices.begin(), choices.end(), occurrence.value) == choices.end()) {
                usage_error(levels, "argument " + argument + ": invalid choice: '" + occurrence.value +
                                        "' (choose from " + quoted_list(choices) + ")");
            }
        }
        try {
            set(args, occurrence.value);
        } catch (const InvalidArgumentValue& e) {
            usage_error(levels, "argument " + argument + ": " + e.what());
        }
    }
    return args;
}

}  // namespace wendlow::cli
