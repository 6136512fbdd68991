// Shell completions for bash, zsh and fish, written out from the grammar
// table. Source names come from the running program: `wendlow sources --json`
// lists every built-in source and profile, one object per source with
// "source" and "kind" as its first two keys, so a plain text match finds them
// without a JSON tool.

#include "cli/shell_docs.hpp"

namespace wendlow::cli {

namespace {

// One place on the command line that has its own options. The bash script builds its `level`
// variable as the same text, so a key spelled differently here would match none of its case
// labels.
struct Level {
    std::string key;  // "" for the program, "search", "sources add"
    // Points into the grammar table handed to levels() and owns nothing, so the table must outlive
    // the list.
    const CommandSpec* spec;
};

// Lists the program, then each command followed by its sub-commands, as in "", "search",
// "sources", "sources add". It goes two steps deep and no further: a sub-command below a
// sub-command would get no entry.
std::vector<Level> levels(const CommandSpec& program) {
    std::vector<Level> out{{"", &program}};
    for (const CommandSpec& command : program.subcommands) {
        out.push_back({command.name, &command});
        for (const CommandSpec& sub : command.subcommands)
            out.push_back({command.name + " " + sub.name, &sub});
    }
    return out;
}

// The names are parted by single spaces and the shells split them there again, so a command name
// must not hold a space.
std::string joined_names(const std::vector<CommandSpec>& commands) {
    std::string out;
    for (const CommandSpec& c : commands) out += (out.empty() ? "" : " ") + c.name;
    return out;
}

// Options that are not Shown are left out of the offered names. The bash loops over option values
// do not make this test, so such an option still has its value stepped over and completed once
// somebody types it.
std::string option_names(const CommandSpec& spec) {
    std::string out;
    for (const OptionSpec& o : spec.options) {
        if (o.visibility == Visibility::Shown) out += (out.empty() ? "" : " ") + o.name;
    }
    return out;
}

// Each of the three generators asks this before it looks at the choices, so `--source` gets the
// live list even if the table gives it fixed choices.
bool completes_source(const OptionSpec& option) { return option.name == "--source"; }
// `search --cwd` names a folder that sessions ran in.
bool completes_folder(const OptionSpec& option) { return option.name == "--cwd"; }

// The choices are written into the script when it is generated, unlike source names, which are
// looked up at completion time. A choice with a space in it would fall apart into two.
std::string choices_text(const OptionSpec& option) {
    std::string out;
    for (const std::string& c : option.choices) out += (out.empty() ? "" : " ") + c;
    return out;
}

// Text inside single quotes of a shell word.
std::string single_quoted(const std::string& text) {
    // A quote cannot be escaped inside single quotes, so it closes the word, adds an escaped quote
    // and opens the word again: it's becomes 'it'\''s'.
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// zsh's _arguments reads ":" and brackets inside a description as syntax;
// the whole option spec stands inside single quotes, so a "'" ends the quote,
// adds an escaped one and opens the quote again.
std::string zsh_description(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\'') {
            out += "'\\''";
            continue;
        }
        // These get a backslash for _arguments to read: a:b [c] becomes a\:b \[c\]. The quote was
        // dealt with above because it concerns the shell, which reads the text first.
        if (c == ':' || c == '[' || c == ']' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// grep -o puts each match on a line of its own and sed strips the wrapping, so "source": "abc"
// ends as abc. The match needs exactly one space after the colon, as the JSON is printed. The same
// text is pasted into bash, zsh and fish functions, so it must stay within syntax that all three
// share.
const char* SOURCE_NAMES_SHELL =
    "wendlow sources --json 2>/dev/null | grep -o '\"source\": \"[^\"]*\"' | sed 's/^\"source\": \"//; "
    "s/\"$//'";
// Matches source and kind as one stretch of text, so a key placed between them in the JSON would
// leave this list empty.
const char* PROFILE_NAMES_SHELL =
    "wendlow sources --json 2>/dev/null | grep -o '\"source\": \"[^\"]*\", \"kind\": \"custom\"' | "
    "sed 's/^\"source\": \"//; s/\", \"kind\": \"custom\"$//'";

}  // namespace

// The script works in four steps: it finds the level from the words before the cursor, completes
// the value of the option just before it, then option names if the word begins with "-", and last
// commands or positionals. The second and third steps return, so the order decides what is
// offered.
std::string bash_completion(const CommandSpec& program) {
    std::string out = "# bash completion for wendlow; generated from its grammar table.\n\n";
    out += std::string("_wendlow_source_names() { ") + SOURCE_NAMES_SHELL + "; }\n";
    out += std::string("_wendlow_profile_names() { ") + PROFILE_NAMES_SHELL + "; }\n\n";
    out +=
        "_wendlow() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    local level=\"\" i word positionals=0\n"
        "    # Find the command (and sub-command) typed so far, stepping over option values.\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        word=${COMP_WORDS[i]}\n"
        "        case \"$level $word\" in\n";
    // Options whose value is the next word.
    std::string valued;
    // Collects labels such as "search --cwd" for the script's test of "$level $word". For the
    // program the key is empty and the label begins with a space, just as "$level $word" does
    // then.
    for (const Level& level : levels(program)) {
        for (const OptionSpec& o : level.spec->options) {
            // A flag takes no value; listing it would make the script skip the word after it,
            // which may be the command itself.
            if (o.kind == ValueKind::Flag) continue;
            valued += (valued.empty() ? "" : "|") + std::string("\"") + level.key + " " + o.name + "\"";
        }
    }
    // The extra i++ comes on top of the loop's own. In `wendlow search --cwd DIR foo` the word DIR
    // is passed over and foo is counted as a positional. At least one option in the table must
    // take a value, or this label would be empty and bash could not parse the script.
    out += "            " + valued +
           ") ((i++)); continue ;;\n"
           "        esac\n"
           "        case $word in\n"
           "            -*) continue ;;\n"
           "        esac\n"
           "        case \"$level\" in\n"
           "            \"\") level=$word ;;\n";
    // A command with sub-commands gets an arm that turns the level "sources" into "sources add"
    // when the next word is a known name, and counts a positional otherwise. These arms must stand
    // before the catch-all, since case takes the first match.
    for (const CommandSpec& command : program.subcommands) {
        if (command.subcommands.empty()) continue;
        out += "            " + command.name + ") case $word in " +
               [&] {
                   // Called on the spot, this yields the alternatives of the case pattern, such as
                   // add|remove.
                   std::string alts;
                   for (const CommandSpec& sub : command.subcommands)
                       alts += (alts.empty() ? "" : "|") + sub.name;
                   return alts;
               }() +
               ") level=\"" + command.name + " $word\" ;; *) ((positionals++)) ;; esac ;;\n";
    }
    out +=
        "            *) ((positionals++)) ;;\n"
        "        esac\n"
        "    done\n\n"
        "    case \"$level $prev\" in\n";
    // Walks the same pairs once more, this time to match the word before the cursor. Each arm
    // returns, so command names are not offered where a value belongs.
    for (const Level& level : levels(program)) {
        for (const OptionSpec& o : level.spec->options) {
            if (o.kind == ValueKind::Flag) continue;
            const std::string pattern = "        \"" + level.key + " " + o.name + "\")";
            if (completes_source(o)) {
                // The name function stays unexpanded in the script and runs at each completion, so
                // a profile added later shows up without generating the script again.
                out += pattern +
                       " COMPREPLY=($(compgen -W \"$(_wendlow_source_names)\" -- \"$cur\")); return ;;\n";
            } else if (!o.choices.empty()) {
                out += pattern + " COMPREPLY=($(compgen -W \"" + choices_text(o) +
                       "\" -- \"$cur\")); return ;;\n";
            } else if (completes_folder(o)) {
                // compopt makes readline treat the matches as file names, with quoting and a
                // closing slash. Older bash lacks it, so its error is silenced and the matches
                // still work.
                out +=
                    pattern +
                    " COMPREPLY=($(compgen -d -- \"$cur\")); compopt -o filenames 2>/dev/null; return ;;\n";
            } else if (o.kind == ValueKind::Path || o.name == "--path") {
                // `--path` is matched by name as well, so it completes files whatever value kind
                // the table gives it.
                out +=
                    pattern +
                    " COMPREPLY=($(compgen -f -- \"$cur\")); compopt -o filenames 2>/dev/null; return ;;\n";
            } else {
                // Free text: nothing can be suggested, but the return is still needed to keep the
                // later steps from offering names.
                out += pattern + " return ;;\n";
            }
        }
    }
    out +=
        "    esac\n\n"
        "    if [[ $cur == -* ]]; then\n"
        "        case \"$level\" in\n";
    for (const Level& level : levels(program)) {
        std::string names = option_names(*level.spec);
        // Neither --version nor the help options are taken from the table, so they are added by
        // hand here and again in the zsh and fish scripts.
        if (level.key.empty()) names += " --version";
        names += " --help -h";
        out +=
            "            \"" + level.key + "\") COMPREPLY=($(compgen -W \"" + names + "\" -- \"$cur\")) ;;\n";
    }
    out +=
        "        esac\n"
        "        return\n"
        "    fi\n\n"
        "    case \"$level\" in\n"
        "        \"\") COMPREPLY=($(compgen -W \"" +
        joined_names(program.subcommands) + "\" -- \"$cur\")) ;;\n";
    // The label is the bare command, so this arm applies until a known sub-command has changed the
    // level. An unknown word has raised `positionals` by then, and the names are no longer
    // offered.
    for (const CommandSpec& command : program.subcommands) {
        if (!command.subcommands.empty()) {
            out += "        " + command.name + ") [[ $positionals -eq 0 ]] && COMPREPLY=($(compgen -W \"" +
                   joined_names(command.subcommands) + "\" -- \"$cur\")) ;;\n";
        }
        for (const PositionalSpec& p : command.positionals) {
            if (p.name == "eval_file") {
                out += "        " + command.name +
                       ") COMPREPLY=($(compgen -f -- \"$cur\")); compopt -o filenames 2>/dev/null ;;\n";
            }
        }
    }
    // Written by hand, not from the table: renaming this sub-command also means changing this
    // label and the tests for "remove" in the zsh and fish parts.
    out +=
        "        \"sources remove\") COMPREPLY=($(compgen -W \"$(_wendlow_profile_names)\" -- \"$cur\")) ;;\n"
        "    esac\n"
        "}\n\n"
        "complete -F _wendlow wendlow\n";
    return out;
}

namespace {

// Builds one quoted _arguments spec of the form '--name=[help]:value name:action'. The leading
// star, set for options that may be repeated, keeps zsh from dropping the option after its first
// use.
std::string zsh_option(const OptionSpec& option, const std::string& level) {
    const std::string help = option_description(level, option);
    std::string spec = option.repeat == Repeat::Many ? "'*" : "'";
    spec += option.name;
    // "--output=FILE" or "--output FILE"; a short "-o" takes its value as the next word.
    const bool is_short = option.name.size() == 2 && option.name[1] != '-';
    if (option.kind != ValueKind::Flag && !is_short) spec += "=";
    // Without a help text the name stands in, less its two dashes: --cwd gives [cwd].
    spec += "[" + zsh_description(help.empty() ? option.name.substr(2) : help) + "]";
    if (option.kind != ValueKind::Flag) {
        const std::string value = zsh_description(metavar(option));
        if (completes_source(option)) {
            spec += ":" + value + ":_wendlow_source_names";
        } else if (!option.choices.empty()) {
            spec += ":" + value + ":(" + choices_text(option) + ")";
        } else if (completes_folder(option)) {
            spec += ":" + value + ":_files -/";
        } else if (option.kind == ValueKind::Path || option.name == "--path") {
            spec += ":" + value + ":_files";
        } else {
            // An action of one space tells zsh that a value is needed but that there is nothing to
            // list.
            spec += ":" + value + ": ";
        }
    }
    return spec + "'";
}

// Writes one whole _arguments call. Each spec line ends with a backslash to continue the command,
// so `tail` has to finish it; it holds "&& ret=0", preceded by further specs when sub-commands
// follow.
std::string zsh_arguments(const CommandSpec& spec, const std::string& indent, const std::string& tail) {
    std::string out = indent + "_arguments -s -S \\\n";
    out += indent + "    '(- *)'{-h,--help}'[show help]' \\\n";
    for (const OptionSpec& o : spec.options) {
        // The level passed on is the spec's own name, "add" and not "sources add", so it differs
        // from the bash keys. The fish part does the same.
        if (o.visibility == Visibility::Shown) out += indent + "    " + zsh_option(o, spec.name) + " \\\n";
    }
    for (const PositionalSpec& p : spec.positionals) {
        // The choice goes by name: eval_file completes files, and a positional of a command called
        // "remove" completes profiles.
        const std::string action = p.name == "eval_file"   ? "_files"
                                   : spec.name == "remove" ? "_wendlow_profile_names"
                                                           : " ";
        if (p.repeat == Repeat::Many) {
            out += indent + "    '*:" + p.name + ":" + action + "' \\\n";
        } else {
            out += indent + "    ':" + p.name + ":" + action + "' \\\n";
        }
    }
    return out + indent + "    " + tail + "\n";
}

}  // namespace

std::string zsh_completion(const CommandSpec& program) {
    // The #compdef tag must stay on the first line, where zsh's compinit looks for it.
    std::string out = "#compdef wendlow\n# zsh completion for wendlow; generated from its grammar table.\n\n";
    // The (f) flag splits the output at line breaks only, so a source name with a space in it
    // stays one entry.
    out += std::string("_wendlow_source_names() {\n    local -a names\n    names=(${(f)\"$(") +
           SOURCE_NAMES_SHELL + ")\"})\n    compadd -a names\n}\n\n";
    out += std::string("_wendlow_profile_names() {\n    local -a names\n    names=(${(f)\"$(") +
           PROFILE_NAMES_SHELL + ")\"})\n    compadd -a names\n}\n\n";
    // `ret` starts at 1, meaning no match, and each step that adds matches sets it to 0.
    // _arguments -C changes curcontext, which is why the function keeps a local copy.
    out +=
        "_wendlow() {\n"
        "    local curcontext=$curcontext state line ret=1\n"
        "    typeset -A opt_args\n"
        "    _arguments -C \\\n"
        "        '(- *)'{-h,--help}'[show help]' \\\n"
        "        '(- *)--version[print the version]' \\\n";
    for (const OptionSpec& o : program.options) out += "        " + zsh_option(o, "") + " \\\n";
    // The double colon in '*::argument' narrows $words to the remaining words, so $words[1] is the
    // command name in the case below.
    out +=
        "        ':command:->command' \\\n"
        "        '*::argument:->argument' && ret=0\n"
        "    case $state in\n"
        "    command)\n"
        "        local -a commands\n"
        "        commands=(\n";
    // _describe splits an entry at its ":" into name and description, so a command name must not
    // contain one.
    for (const CommandSpec& c : program.subcommands)
        out += "            " + single_quoted(c.name + ":" + c.help) + "\n";
    out +=
        "        )\n"
        "        _describe -t commands 'wendlow command' commands && ret=0\n"
        "        ;;\n"
        "    argument)\n"
        "        curcontext=${curcontext%:*:*}:wendlow-$words[1]:\n"
        "        case $words[1] in\n";
    for (const CommandSpec& c : program.subcommands) {
        out += "        " + c.name + ")\n";
        if (c.subcommands.empty()) {
            out += zsh_arguments(c, "            ", "&& ret=0");
        } else {
            // The second round works like the first, but its states have names of their own,
            // because both rounds report through the same `state` variable.
            out +=
                zsh_arguments(c, "            ", "':sub-command:->sub' '*::argument:->subargument' && ret=0");
            out +=
                "            case $state in\n"
                "            sub)\n"
                "                local -a subcommands\n"
                "                subcommands=(\n";
            for (const CommandSpec& s : c.subcommands)
                out += "                    " + single_quoted(s.name + ":" + s.help) + "\n";
            out +=
                "                )\n"
                "                _describe -t commands 'sub-command' subcommands && ret=0\n"
                "                ;;\n"
                "            subargument)\n"
                "                case $words[1] in\n";
            // $words has been narrowed a second time here, so $words[1] is now the sub-command.
            for (const CommandSpec& s : c.subcommands) {
                out += "                " + s.name + ")\n";
                out += zsh_arguments(s, "                    ", "&& ret=0");
                out += "                    ;;\n";
            }
            out +=
                "                esac\n"
                "                ;;\n"
                "            esac\n";
        }
        out += "            ;;\n";
    }
    // zsh loads the file as the body of the function on first use; the closing call makes that
    // first completion give results too, not just define the function.
    out +=
        "        esac\n"
        "        ;;\n"
        "    esac\n"
        "    return ret\n"
        "}\n\n"
        "_wendlow \"$@\"\n";
    return out;
}

namespace {

// Gives one `complete` line that applies while `condition` holds, or an empty string for a Hidden
// option, so callers can append the result unchecked.
std::string fish_option(const std::string& condition, const OptionSpec& option, const std::string& level) {
    if (option.visibility == Visibility::Hidden) return "";
    // A short option ("-o") is fish's -s, a long one its -l.
    const bool is_short = option.name.size() == 2 && option.name[0] == '-' && option.name[1] != '-';
    // fish wants names without dashes: "-o" becomes -s o and "--cwd" becomes -l cwd.
    std::string line = "complete -c wendlow -n " + single_quoted(condition) +
                       (is_short ? " -s " + option.name.substr(1) : " -l " + option.name.substr(2));
    if (option.kind != ValueKind::Flag) {
        if (completes_source(option)) {
            line += " -x -a '(__wendlow_source_names)'";
        } else if (!option.choices.empty()) {
            line += " -x -a " + single_quoted(choices_text(option));
        } else if (completes_folder(option)) {
            line += " -x -a '(__fish_complete_directories (commandline -ct))'";
        } else if (option.kind == ValueKind::Path || option.name == "--path") {
            // -F turns file names back on for this option, since the script switches them off for
            // the whole command. The -x of the other branches asks for a value and keeps files
            // out.
            line += " -r -F";
        } else {
            line += " -x";
        }
    }
    const std::string help = option_description(level, option);
    if (!help.empty()) line += " -d " + single_quoted(help);
    return line + "\n";
}

}  // namespace

// fish tracks no level as bash does. Each line carries a condition on the words already typed, and
// the conditions have to exclude one another where the offers must not mix.
std::string fish_completion(const CommandSpec& program) {
    const std::string commands = joined_names(program.subcommands);
    std::string out = "# fish completion for wendlow; generated from its grammar table.\n\n";
    out += std::string("function __wendlow_source_names\n    ") + SOURCE_NAMES_SHELL + "\nend\n\n";
    out += std::string("function __wendlow_profile_names\n    ") + PROFILE_NAMES_SHELL + "\nend\n\n";
    out += "complete -c wendlow -f\n";
    // Holds until a command name has been typed, so commands and program options are offered up to
    // that point.
    const std::string top = "not __fish_seen_subcommand_from " + commands;
    out += "complete -c wendlow -n " + single_quoted(top) + " -l version -d 'Print the version'\n";
    out += "complete -c wendlow -s h -l help -d 'Show help'\n";
    for (const OptionSpec& o : program.options) out += fish_option(top, o, "");
    for (const CommandSpec& c : program.subcommands)
        out += "complete -c wendlow -n " + single_quoted(top) + " -a " + c.name + " -d " +
               single_quoted(c.help) + "\n";
    for (const CommandSpec& c : program.subcommands) {
        std::string condition = "__fish_seen_subcommand_from " + c.name;
        if (!c.subcommands.empty()) {
            const std::string subs = joined_names(c.subcommands);
            // Command typed, sub-command not yet: for `sources` the sub-command names and the
            // command's own options appear here and vanish once a sub-command is there.
            const std::string bare = condition + "; and not __fish_seen_subcommand_from " + subs;
            for (const CommandSpec& s : c.subcommands)
                out += "complete -c wendlow -n " + single_quoted(bare) + " -a " + s.name + " -d " +
                       single_quoted(s.help) + "\n";
            for (const OptionSpec& o : c.options) out += fish_option(bare, o, c.name);
            for (const CommandSpec& s : c.subcommands) {
                // Both words are required, so a sub-command's options do not appear under another
                // command that has a sub-command of the same name.
                const std::string sub_condition = condition + "; and __fish_seen_subcommand_from " + s.name;
                for (const OptionSpec& o : s.options) out += fish_option(sub_condition, o, s.name);
                if (s.name == "remove")
                    out += "complete -c wendlow -n " + single_quoted(sub_condition) +
                           " -a '(__wendlow_profile_names)'\n";
            }
            // The command's own positionals are not looked at when it has sub-commands.
            continue;
        }
        for (const OptionSpec& o : c.options) out += fish_option(condition, o, c.name);
        for (const PositionalSpec& p : c.positionals) {
            if (p.name == "eval_file") out += "complete -c wendlow -n " + single_quoted(condition) + " -F\n";
        }
    }
    return out;
}

}  // namespace wendlow::cli
