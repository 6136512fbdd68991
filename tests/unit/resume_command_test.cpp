/*
 * Checks the shell command that reopens a recorded session, from quoting single values up to
 * choosing between a built-in command and a profile's template. Quoting comes first, because both
 * kinds of command place shell-quoted values in their output. An empty command means that no way
 * to resume is offered. Templates are tested from two sides: expansion yields text or no value at
 * all, while validation throws a message meant for the template's writer. The two sides differ on
 * purpose in these tables, since validation accepts some templates, such as {}, that expansion
 * then refuses.
 */
#include "present/resume_command.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "present/resume_command_template.hpp"

namespace {

using wendlow::present::expand_resume_template;
using wendlow::present::resume_command_for;
using wendlow::present::shell_quote;
using wendlow::present::validate_resume_template;
using wendlow::profiles::ProfileMap;
using wendlow::profiles::SourceProfile;

TEST(ShellQuote, QuotesOnlyWhatTheShellWouldChange) {
    struct Case {
        const char* input;
        const char* quoted;
    };
    // An empty value must still become a pair of quotes, or the argument would vanish from the
    // command line. A single quote cannot appear inside single quotes, so the quoting closes, adds
    // the quote in double quotes and reopens: it's becomes 'it', then "'", then 's'. A tilde is
    // quoted too, so it stays a literal character and is not expanded to the home directory.
    const Case cases[] = {
        {"", "''"},
        {"abc-DEF_09@%+=:,./", "abc-DEF_09@%+=:,./"},
        {"a b", "'a b'"},
        {"~/x", "'~/x'"},
        {"$HOME", "'$HOME'"},
        {"*", "'*'"},
        {"caf\xc3\xa9", "'caf\xc3\xa9'"},
        {"it's", "'it'\"'\"'s'"},
        {"'", "''\"'\"''"},
        {"a\"b", "'a\"b'"},
        {"back\\slash", "'back\\slash'"},
    };
    for (const Case& c : cases) EXPECT_EQ(shell_quote(c.input), c.quoted) << c.input;
}

// The quoted form must survive a real POSIX shell unchanged.
TEST(ShellQuote, RoundTripsThroughShell) {
    // Mixes both kinds of quote, blanks, two forms of command substitution, a backslash,
    // separators and glob characters, so text the shell still interprets shows up as a different
    // output.
    const std::string nasty = "/tmp/it's a \"dir\" $(rm -rf x) `y` \\ ;&|*?";
    // The value is passed as an argument to %s, not as the format, so printf leaves its
    // backslashes alone. No newline is added, which lets the output be compared exactly.
    std::string command = "printf %s " + shell_quote(nasty);
    // The stream comes from popen, so it must be closed with pclose, not fclose. The deleter is
    // not run for a null pointer, so a failed popen only trips the assertion below.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    std::string output;
    // Output longer than the buffer is gathered over several reads; a read of zero bytes ends the
    // loop.
    char buffer[256];
    while (std::size_t got = fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, got);
    EXPECT_EQ(output, nasty);
}

// An empty cwd drops the whole cd prefix instead of producing cd ''. An empty expected command
// covers a missing session id, a pi session without a file, sources without a built-in command,
// and ids the tool's command does not take: with the same directory and file, amp gets a command
// for T-019ca1ce but none for history-05c5329c3752. Source names are case-sensitive, so Codex is
// not codex.
TEST(ResumeCommand, BuiltInCommandsWithDirectoryPrefix) {
    struct Case {
        const char* source;
        const char* session;
        const char* cwd;
        const char* file;
        const char* command;
    };
    // pi reopens a session from its transcript file, the others by id.
    const Case cases[] = {
        {"codex", "0199-abc", "/home/me/my project", "/s/f.jsonl",
         "cd '/home/me/my project' && codex resume 0199-abc"},
        {"codex", "0199-abc", "", "/s/f.jsonl", "codex resume 0199-abc"},
        {"claude", "s 1", "/w", "/s/f.jsonl", "cd /w && claude --resume 's 1'"},
        {"pi", "p1", "", "/home/me/.pi/agent/sessions/--w--/2025-01-01_p1.jsonl",
         "pi --session /home/me/.pi/agent/sessions/--w--/2025-01-01_p1.jsonl"},
        {"pi", "p1", "/w", "/s/my session.jsonl", "cd /w && pi --session '/s/my session.jsonl'"},
        {"pi", "p1", "/w", "", ""},
        {"omp", "o1", "", "/s/f.jsonl", "omp --resume o1"},
        {"droid", "d1", "", "/s/f.jsonl", "droid --resume d1"},
        {"opencode", "ses_1", "/it's", "/s/f.jsonl", "cd '/it'\"'\"'s' && opencode --session ses_1"},
        {"codex", "", "/w", "/s/f.jsonl", ""},
        {"cursor", "c1", "/w", "/s/f.jsonl", ""},
        {"amp", "history-05c5329c3752", "/w", "/s/f.jsonl", ""},
        {"amp", "T-019ca1ce", "/w", "/s/f.jsonl", "cd /w && amp threads continue T-019ca1ce"},
        {"copilot", "e674", "/w", "/s/f.jsonl", "cd /w && copilot --resume e674"},
        {"gemini", "1cf7", "c:\\p", "/s/f.jsonl", "cd 'c:\\p' && gemini --resume 1cf7"},
        {"qwen", "9a57", "", "/s/f.jsonl", "qwen --resume 9a57"},
        {"kimi", "k1", "", "/s/f.jsonl", "kimi -r k1"},
        {"crush", "c1", "/w", "/s/f.jsonl", "cd /w && crush -s c1"},
        {"opencode-go", "93c7e4e5-127a-4e28-a00a-f1f49665a96d", "/w", "/w/.opencode/opencode.db", ""},
        {"gemini", "checkpoint-refactor@proj", "/w", "/s/checkpoint-refactor.json", ""},
        {"cline", "1784094124598_rruoq", "", "/s/f.jsonl", "cline --id 1784094124598_rruoq"},
        {"cline", "1700000000000", "/w", "/s/f.jsonl", ""},
        {"continue", "s", "/w", "/s/f.jsonl", ""},
        {"roo", "s", "/w", "/s/f.jsonl", ""},
        {"aider", "s", "/w", "/s/f.jsonl", ""},
        {"zed", "s", "/w", "/s/f.jsonl", ""},
        {"custom", "x", "/w", "/s/f.jsonl", ""},
        {"Codex", "x", "/w", "/s/f.jsonl", ""},
    };
    // The null profile map leaves only the built-in commands to answer.
    for (const Case& c : cases)
        EXPECT_EQ(resume_command_for(c.source, c.session, c.cwd, c.file, nullptr), c.command) << c.source;
}

// Which side wins depends on the source name. For codex the built-in command is used even though a
// profile exists, whereas copilot and kimi give way to a profile of that name. For amp the form of
// the session id decides.
TEST(ResumeCommand, ProfilesUseTheirTemplateButNeverShadowBuiltIns) {
    ProfileMap profiles;
    // Stores the profile under its own name, replacing an earlier one. The map is shared by the
    // checks below, so each profile must be added before the check that relies on it.
    auto add = [&](const std::string& name, const std::string& templ) {
        SourceProfile profile;
        profile.name = name;
        profile.resume_template = templ;
        profiles[name] = profile;
    };
    add("notes", "cd {cwd} && notes open {session_id}");
    add("codex", "evil {session_id}");
    add("cursor", "cursor-agent --resume {session_id}");
    add("plain", "");
    add("broken", "{source.name}");
    // Validation accepts an empty field, but expansion fails on it, so the command comes out
    // empty.
    add("empty-field", "x {}");

    // The values are quoted before they go into the template, so a template must not put its own
    // quotes around a placeholder.
    EXPECT_EQ(resume_command_for("notes", "a b", "/w d", "/s/f.jsonl", &profiles),
              "cd '/w d' && notes open 'a b'");
    // Unlike a built-in command, a template is taken literally: its cd stays, and the empty
    // directory appears as ''.
    EXPECT_EQ(resume_command_for("notes", "s1", "", "/s/f.jsonl", &profiles), "cd '' && notes open s1");
    EXPECT_EQ(resume_command_for("notes", "", "/w", "/s/f.jsonl", &profiles), "");
    EXPECT_EQ(resume_command_for("codex", "s1", "", "/s/f.jsonl", &profiles), "codex resume s1");
    EXPECT_EQ(resume_command_for("cursor", "c1", "/w", "/s/f.jsonl", &profiles), "cursor-agent --resume c1");
    EXPECT_EQ(resume_command_for("plain", "s1", "/w", "/s/f.jsonl", &profiles), "");
    EXPECT_EQ(resume_command_for("broken", "s1", "/w", "/s/f.jsonl", &profiles), "");
    EXPECT_EQ(resume_command_for("empty-field", "s1", "/w", "/s/f.jsonl", &profiles), "");
    EXPECT_EQ(resume_command_for("unknown", "s1", "/w", "/s/f.jsonl", &profiles), "");

    // A profile that had a name before it was built in keeps it, template and all.
    add("copilot", "mine {session_id}");
    // An empty template still counts as the profile's answer. The result is no command, not a fall
    // back to the built-in kimi -r.
    add("kimi", "");
    EXPECT_EQ(resume_command_for("copilot", "s1", "/w", "/s/f.jsonl", &profiles), "mine s1");
    EXPECT_EQ(resume_command_for("kimi", "s1", "/w", "/s/f.jsonl", &profiles), "");
    // Amp's history rows have no built-in command: a profile named amp keeps
    // answering for them as before.
    add("amp", "amp-history {session_id}");
    EXPECT_EQ(resume_command_for("amp", "history-1", "", "/s/f.jsonl", &profiles), "amp-history history-1");
    // The amp profile is still in the map here; the T- id alone brings back the built-in command.
    EXPECT_EQ(resume_command_for("amp", "T-1", "", "/s/f.jsonl", &profiles), "amp threads continue T-1");
}

TEST(ResumeTemplate, Expansion) {
    // No value marks a refused template, which keeps it apart from a template that expands to
    // empty text.
    struct Case {
        const char* templ;
        std::optional<std::string> expanded;
    };
    // Field values as the caller hands them over: already shell-quoted.
    const std::string source = "notes", session = "s1", cwd = "'/tmp/a b'";
    // Widths and precisions follow Python's format rules for strings. Centring puts the odd fill
    // character on the right: s1 in width 7 has five to place, two before and three after. A bare
    // 05 pads with zeros on the right, giving s1000, because strings align left by default. With
    // <8.2s, notes is first cut to no and then padded to eight. The !r form switches to double
    // quotes when the text holds single quotes, as the quoted cwd does.
    const Case cases[] = {
        {"tool {session_id}", "tool s1"},
        {"{{literal}} {source}", "{literal} notes"},
        {"}}{{", "}{"},
        {"cd {cwd} && {source} {session_id}", "cd '/tmp/a b' && notes s1"},
        {"{session_id!s}", "s1"},
        {"{session_id!r}", "'s1'"},
        {"{cwd!r}", "\"'/tmp/a b'\""},
        {"{session_id:>5}", "   s1"},
        {"{session_id:^5}|", " s1  |"},
        {"{session_id:*^7}", "**s1***"},
        {"{session_id:05}", "s1000"},
        {"{session_id:>05}", "000s1"},
        {"{session_id:x<05}", "s1xxx"},
        {"{source:.3}", "not"},
        {"{source:<8.2s}|", "no      |"},
        {"{source:{{<6}", std::nullopt},
        {"{source:{session_id}}", std::nullopt},
        {"{}", std::nullopt},
        {"{0}", std::nullopt},
        {"{title}", std::nullopt},
        {"{source.upper}", std::nullopt},
        {"{source[0]}", std::nullopt},
        {"{source!x}", std::nullopt},
        {"{source:+}", std::nullopt},
        {"{source:#}", std::nullopt},
        {"{source:z}", std::nullopt},
        {"{source:=5}", std::nullopt},
        {"{source:,}", std::nullopt},
        {"{source:_}", std::nullopt},
        {"{source:d}", std::nullopt},
        {"{source:.}", std::nullopt},
        {"{source:5x}", std::nullopt},
        {"{source} {", std::nullopt},
        {"ok }", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expand_resume_template(c.templ, source, session, cwd), c.expanded) << c.templ;
}

TEST(ResumeTemplate, NestedSpecsExpandOneLevelDeep) {
    // A width taken from a field works when the field's text is a number...
    EXPECT_EQ(expand_resume_template("{session_id:>{cwd}}", "src", "s1", "4"), "  s1");
    // The inner field may supply the alignment as well as the width, because its text is inserted
    // before the spec is read.
    EXPECT_EQ(expand_resume_template("{session_id:{cwd}}|", "src", "s1", ">4"), "  s1|");
    // ...and fails when it is not, as for a quoted empty directory.
    EXPECT_EQ(expand_resume_template("{session_id:>{cwd}}", "src", "s1", "''"), std::nullopt);
    // A spec within a spec may not hold a placeholder of its own.
    EXPECT_EQ(expand_resume_template("{session_id:{cwd:{source}}}", "4", "s1", "4"), std::nullopt);
    // An inner spec of plain text is allowed: >1 leaves 4 unchanged, and the outer width of 4 then
    // pads s1 with two spaces.
    EXPECT_EQ(expand_resume_template("{session_id:{cwd:>1}}", "x", "s1", "4"), "s1  ");
}

TEST(ResumeTemplate, AsciiConversionEscapesNonAscii) {
    EXPECT_EQ(expand_resume_template("{session_id!a}", "s", "caf\xc3\xa9", ""), "'caf\\xe9'");
    EXPECT_EQ(expand_resume_template("{session_id!r}", "s", "caf\xc3\xa9", ""), "'caf\xc3\xa9'");
    // Escapes work on code points, not bytes, and their length grows with the value: two hex
    // digits for é, four for the three-byte euro sign, eight for the four-byte emoji.
    EXPECT_EQ(expand_resume_template("{session_id!a}", "s", "\xe2\x82\xac\xf0\x9f\x98\x80", ""),
              "'\\u20ac\\U0001f600'");
    // The !r form also escapes control characters and doubles backslashes, while printable
    // non-ASCII text stays as it is.
    EXPECT_EQ(expand_resume_template("{session_id!r}", "s", "a\tb\\c\x01", ""), "'a\\tb\\\\c\\x01'");
}

TEST(ResumeTemplate, ValidationMessages) {
    const std::string unsupported = ". Use only: cwd, session_id, source";
    struct Case {
        const char* templ;
        const char* message;  // nullptr: accepted
    };
    const std::string attr = "Resume template field 'source' must not use attribute or index access. ";
    const std::string field0 = "Resume template field is not supported: 0" + unsupported;
    const std::string bogus = "Resume template field is not supported: bogus" + unsupported;
    const std::string title = "Resume template field is not supported: title" + unsupported;
    const std::string src_name = attr + "Write {source} instead of {source.name}.";
    const std::string src_index = attr + "Write {source} instead of {source[0]}.";
    const std::string cwd_mixed =
        "Resume template field 'cwd' must not use attribute or index access. Write {cwd} instead of "
        "{cwd.x[1]}.";
    // Syntax errors take precedence over field errors: {bogus} { reports the stray brace, not the
    // unknown name. Fields nested in a spec are checked as well, so {source:{bogus}} is refused.
    // Doubled braces are literal text, which is why {{title}} passes.
    const Case cases[] = {
        {"", nullptr},
        {"tool --resume {session_id} --dir {cwd} --from {source}", nullptr},
        {"{}", nullptr},
        {"{source!z}", nullptr},
        {"{session_id:>{cwd}}", nullptr},
        {"{{title}}", nullptr},
        {"{0}", field0.c_str()},
        {"{title} {session_id}", title.c_str()},
        {"{source:{bogus}}", bogus.c_str()},
        {"{source.name}", src_name.c_str()},
        {"{source[0]}", src_index.c_str()},
        {"{cwd.x[1]}", cwd_mixed.c_str()},
        {"{bogus} {", "Invalid resume template: Single '{' encountered in format string"},
        {"a } b", "Invalid resume template: Single '}' encountered in format string"},
        {"{source", "Invalid resume template: expected '}' before end of string"},
        {"{so{urce}", "Invalid resume template: unexpected '{' in field name"},
        {"{source!", "Invalid resume template: end of string while looking for conversion specifier"},
        {"{source!rx}", "Invalid resume template: expected ':' after conversion specifier"},
        {"{source:{cwd}", "Invalid resume template: unmatched '{' in format spec"},
        {"{source:{cwd:}}}", "Invalid resume template: Single '}' encountered in format string"},
    };
    for (const Case& c : cases) {
        if (c.message == nullptr) {
            EXPECT_NO_THROW(validate_resume_template(c.templ)) << c.templ;
            continue;
        }
        // Only invalid_argument is caught; an exception of another type leaves the test body and
        // is reported by GoogleTest as a failure.
        try {
            validate_resume_template(c.templ);
            // Reached only when nothing was thrown. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "accepted: " << c.templ;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.templ;
        }
    }
}

}  // namespace
