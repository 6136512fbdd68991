// The manual page and completions are generated from the grammar table; each
// must name every command, sub-command and option that --help lists.

#include "cli/shell_docs.hpp"

#include <gtest/gtest.h>

#include "cli/parser.hpp"

using namespace wendlow::cli;

namespace {

// Every (sub-)command of `spec` as typed after "wendlow" ("sources add"), and
// every option that --help shows.
void collect(const CommandSpec& spec, const std::string& prefix, std::vector<std::string>& commands,
             std::vector<std::string>& options) {
    for (const OptionSpec& o : spec.options) {
        // Names keep their dashes, and an option that several commands share is pushed once for
        // each of them. The repeats only make the loops below check the same name again.
        if (o.visibility == Visibility::Shown) options.push_back(o.name);
    }
    for (const CommandSpec& sub : spec.subcommands) {
        commands.push_back(prefix + sub.name);
        // The trailing space joins the levels: "" gives "sources", then the prefix "sources "
        // gives "sources add". The root's own name is never pushed, so callers put "wendlow " in
        // front themselves.
        collect(sub, prefix + sub.name + " ", commands, options);
    }
}

// Roff writes a dash as "\-".
std::string roff_dashes(const std::string& text) {
    std::string out;
    // Both branches have to be std::string for the conditional to compile. "--json" comes out as
    // "\-\-json".
    for (const char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

}  // namespace

TEST(ShellDocs, EveryCommandAndOptionIsNamed) {
    std::vector<std::string> commands, options;
    collect(program_grammar(), "", commands, options);
    // These floors keep the test from passing on an empty or barely walked grammar, where the
    // loops below would have nothing to check.
    ASSERT_GE(commands.size(), 14u);
    ASSERT_GE(options.size(), 30u);

    const std::string man = manual_page(program_grammar());
    struct Doc {
        const char* name;
        std::string text;
    };
    // The order matters: the checks below reach bash, zsh and fish as docs[0], docs[1] and
    // docs[2].
    const Doc docs[] = {{"bash", bash_completion(program_grammar())},
                        {"zsh", zsh_completion(program_grammar())},
                        {"fish", fish_completion(program_grammar())}};
    for (const std::string& command : commands) {
        EXPECT_NE(man.find("wendlow " + command), std::string::npos) << command;
        // Completions are searched for the last word only, while the manual must hold the whole
        // path. For "sources add" rfind gives 7, so the word starts at 8, "add". Without a space
        // rfind gives npos, and adding 1 wraps to 0, which keeps the whole name.
        const std::string word = command.substr(command.rfind(' ') + 1);
        for (const Doc& doc : docs)
            EXPECT_NE(doc.text.find(word), std::string::npos) << doc.name << " " << command;
    }
    for (const std::string& option : options) {
        // The name has to be set in bold with the font change right behind it, so a longer option
        // that begins with the same letters can't satisfy the search.
        EXPECT_NE(man.find("\\fB" + roff_dashes(option) + "\\fR"), std::string::npos) << option;
        EXPECT_NE(docs[0].text.find(option), std::string::npos) << "bash " << option;
        EXPECT_NE(docs[1].text.find(option), std::string::npos) << "zsh " << option;
        // Fish takes a long option's name after -l without its dashes, so "--json" is looked for
        // as "-l json".
        EXPECT_NE(docs[2].text.find("-l " + option.substr(2)), std::string::npos) << "fish " << option;
    }
    for (const Doc& doc : docs) {
        EXPECT_NE(doc.text.find("sources --json"), std::string::npos) << doc.name;
    }
    EXPECT_NE(docs[0].text.find("--version"), std::string::npos);
    EXPECT_NE(docs[1].text.find("--version"), std::string::npos);
    EXPECT_NE(docs[2].text.find("-l version"), std::string::npos);
}

TEST(ShellDocs, ManualPageSpeaksRoff) {
    const std::string man = manual_page(program_grammar());
    // Unescaped, this is a dot, a backslash and a double quote: a roff comment has to open the
    // page.
    EXPECT_TRUE(man.starts_with(".\\\" "));
    EXPECT_NE(man.find(".TH WENDLOW 1 \"\" \"wendlow " + std::string(VERSION) + "\""), std::string::npos);
    for (const char* section : {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH COMMANDS",
                                ".SH ENVIRONMENT", ".SH FILES", ".SH EXIT STATUS", ".SH EXAMPLES"}) {
        EXPECT_NE(man.find(section), std::string::npos) << section;
    }
    EXPECT_NE(man.find("NO_COLOR"), std::string::npos);
    // No line starts with a dot or quote that roff would read as an unknown request.
    std::size_t start = 0;
    while (start < man.size()) {
        const std::size_t end = man.find('\n', start);
        const std::string line = man.substr(start, end - start);
        if (!line.empty() && (line[0] == '.' || line[0] == '\'')) {
            // This is the full list of requests the page may use. The last three must be the
            // entire line, the others need only begin it. A generator that starts using another
            // request needs it added here.
            EXPECT_TRUE(line.starts_with(".\\\"") || line.starts_with(".TH ") || line.starts_with(".SH ") ||
                        line.starts_with(".SS ") || line.starts_with(".TP") || line.starts_with(".PP") ||
                        line.starts_with(".B ") || line.starts_with(".I ") || line == ".br" ||
                        line == ".nf" || line == ".fi")
                << line;
        }
        // A last line without a newline gives npos: substr has then already taken the rest of the
        // text, and moving to man.size() ends the loop. Adding 1 to npos would start again from 0
        // for ever.
        start = end == std::string::npos ? man.size() : end + 1;
    }
}

// zsh shows an option's description beside it: the manual page's text, not
// the option's name standing in for one.
TEST(ShellDocs, ZshDescribesOptionsAsTheManualPageDoesAndCompletesFoldersForCwd) {
    const std::string zsh = zsh_completion(program_grammar());
    // The same option is described differently by two commands, so both texts must appear; a
    // description looked up by option name alone would lose one of them.
    EXPECT_NE(zsh.find("'--limit=[Number of sessions to show (default 10)]"), std::string::npos);
    EXPECT_NE(zsh.find("'--limit=[Number of results per query (default 5)]"), std::string::npos);
    EXPECT_NE(zsh.find("'--home=[Home directory whose agent stores are read"), std::string::npos);
    // A lambda can't name itself, so it is handed in as self. The written return type is needed
    // because the recursive call comes before any type could be deduced.
    const auto placeholders = [&zsh](const CommandSpec& spec, const auto& self) -> void {
        for (const OptionSpec& o : spec.options) {
            if (o.visibility != Visibility::Shown) continue;
            // The root's options are looked up under an empty command name, those of a sub-command
            // under its own name without its parents.
            EXPECT_FALSE(option_description(spec.name == "wendlow" ? "" : spec.name, o).empty()) << o.name;
            // For "--limit" the rejected text is "--limit=[limit]".
            EXPECT_EQ(zsh.find(o.name + "=[" + o.name.substr(2) + "]"), std::string::npos) << o.name;
        }
        for (const CommandSpec& sub : spec.subcommands) self(sub, self);
    };
    placeholders(program_grammar(), placeholders);
    // The -/ flag limits _files to directories, as -d does for compgen in the bash check below.
    EXPECT_NE(zsh.find("'--cwd=[Restrict to sessions from this cwd directory]:CWD:_files -/'"),
              std::string::npos)
        << zsh;
    EXPECT_NE(
        bash_completion(program_grammar()).find("\"search --cwd\") COMPREPLY=($(compgen -d -- \"$cur\"))"),
        std::string::npos);
}

// A short option is written as each shell writes short options: not as a
// long option without a name.
TEST(ShellDocs, AShortOptionIsCompletedAsAShortOption) {
    const std::string fish = fish_completion(program_grammar());
    // In fish -s names a short option, -r says it needs a value and -F lets files be offered for
    // it. The closing newline pins the end of the entry.
    EXPECT_NE(fish.find("-n '__fish_seen_subcommand_from export' -s o -r -F -d 'Same as --output'\n"),
              std::string::npos);
    // Two spaces after -l are what an empty long name would leave behind.
    EXPECT_EQ(fish.find(" -l  "), std::string::npos);
    const std::string zsh = zsh_completion(program_grammar());
    EXPECT_NE(zsh.find("'-o[Same as --output]:O:_files'"), std::string::npos);
    EXPECT_NE(bash_completion(program_grammar()).find(" -o"), std::string::npos);
}
