#include "present/redaction.hpp"

#include <gtest/gtest.h>

#include <string>

#include "present/redaction_rules.hpp"
#include "unicode/unicode.hpp"

using wendlow::present::compact_for_display;
using wendlow::present::redact_secrets;
using wendlow::present::REDACTION;
using wendlow::present::sanitize_title;
using wendlow::present::terminal_safe;

namespace {

const std::string M(REDACTION);

std::string repeat(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// Credential-shaped test values are assembled from pieces so that the source
// never holds one whole.
std::string join(std::string_view a, std::string_view b) { return std::string(a) + std::string(b); }

struct Case {
    std::string input;
    std::string expected;
};

void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(redact_secrets(c.input), c.expected);
    }
}

const std::string ALNUM20 = "a1B2c3D4e5F6g7H8i9J0";

}  // namespace

TEST(RedactSecrets, BearerCredentials) {
    check({
        {"Authorization: Bearer abcdefghijklmnop1234", "Authorization: Bearer " + M},
        {"bearer abcdefghijklmnopqrst", "Bearer " + M},
        {"BEARER\n\t abcdefghijklmnopqrst rest", "Bearer " + M + " rest"},
        {"Bearer\u00a0abcdefghijklmnopqrst", "Bearer " + M},
        // Whitespace is the one Unicode set: U+001C..U+001F are in it, U+180E is not.
        {"Bearer\x1c\x1f"
         "abcdefghijklmnopqrst",
         "Bearer " + M},
        {"Bearer\u180e"
         "abcdefghijklmnopqrst",
         "Bearer\u180e"
         "abcdefghijklmnopqrst"},
        {"Bearer abc.def~ghi+jkl/mno_pq-rs", "Bearer " + M},
        // Trailing padding is no word character: the match ends before it.
        {"Bearer abcdefghijklmnop==", "Bearer " + M + "=="},
        {"Bearer abcdefghijklmno", "Bearer abcdefghijklmno"},  // 15 characters
        {"Bearer abcdefghijklmno==", "Bearer abcdefghijklmno=="},
        {"xBearer abcdefghijklmnopqrst", "xBearer abcdefghijklmnopqrst"},
        {"Bearerabcdefghijklmnopqrst", "Bearerabcdefghijklmnopqrst"},
    });
}

TEST(RedactSecrets, PasswordsInsideUrls) {
    check({
        {join("postgres://admin:", "hunter2supersecret@db.example:5432/app"),
         "postgres://admin:" + M + "@db.example:5432/app"},
        {join("see https://u:", "p@h/x and ftp://me:pw@files.example"),
         "see https://u:" + M + "@h/x and ftp://me:" + M + "@files.example"},
        {join("redis+tls://:", "s3cr:et@cache:6380"), "redis+tls://:" + M + "@cache:6380"},
        {join("git+ssh://user:", "pass@host"), "git+ssh://user:" + M + "@host"},
        // No password, a port, or an "@" only in the path: nothing hidden.
        {"ssh://git@github.com:22/repo", "ssh://git@github.com:22/repo"},
        {"https://example.com:8080/a@b", "https://example.com:8080/a@b"},
        {"http://host/path?user:pw@x", "http://host/path?user:pw@x"},
        {"mailto:me@example.com a:b@c", "mailto:me@example.com a:b@c"},
    });
}

TEST(RedactSecrets, VendorKeyFormats) {
    check({
        // OpenAI
        {join("key sk-", "proj" + ALNUM20), "key " + M},
        {join("sk-", "A" + ALNUM20.substr(0, 16)), M},
        {join("sk-", "A" + ALNUM20.substr(0, 15)), join("sk-", "A" + ALNUM20.substr(0, 15))},
        {join("sk-", "_" + ALNUM20), join("sk-", "_" + ALNUM20)},
        {join("ask-", ALNUM20), join("ask-", ALNUM20)},
        {join("SK-", ALNUM20), join("SK-", ALNUM20)},
        // PostHog
        {join("phc_", ALNUM20.substr(0, 16)), M},
        {join("phc_", ALNUM20.substr(0, 15)), join("phc_", ALNUM20.substr(0, 15))},
        {join("PHC_", ALNUM20), join("PHC_", ALNUM20)},
        // GitHub, every token kind
        {join("ghp_", ALNUM20 + "xxxxxxxxxxxxxxxx"), M},
        {join("gho_", ALNUM20), M},
        {join("ghu_", ALNUM20), M},
        {join("ghs_", ALNUM20), M},
        {join("ghr_", ALNUM20), M},
        {join("ghx_", ALNUM20), join("ghx_", ALNUM20)},
        {join("ghp_", ALNUM20.substr(0, 19)), join("ghp_", ALNUM20.substr(0, 19))},
        {join("xghp_", ALNUM20), join("xghp_", ALNUM20)},
        // Slack
        {join("xoxb-", "1234567890-abc"), M},
        {join("xoxp-", "1234567890"), M},
        {join("xoxb-", "123456789"), join("xoxb-", "123456789")},
        {join("xoxc-", "1234567890"), join("xoxc-", "1234567890")},
        // AWS access key ids
        {join("id=AKIA", "IOSFODNN7EXAMPL1"), "id=" + M},
        {join("ASIA", "IOSFODNN7EXAMPL1."), M + "."},
        {join("AKIA", "IOSFODNN7EXAMPL12"), join("AKIA", "IOSFODNN7EXAMPL12")},  // 17 after the prefix
        {join("AKIA", "IOSFODNN7EXAMPLe"), join("AKIA", "IOSFODNN7EXAMPLe")},
        {join("AKIB", "IOSFODNN7EXAMPL1"), join("AKIB", "IOSFODNN7EXAMPL1")},
        {join("XAKIA", "IOSFODNN7EXAMPL1"), join("XAKIA", "IOSFODNN7EXAMPL1")},
        // Google
        {join("AIza", ALNUM20 + "_-abcdefgh"), M},
        {join("AIza", ALNUM20 + "abcdefghi"), join("AIza", ALNUM20 + "abcdefghi")},  // 29
        {join("aiza", ALNUM20 + "abcdefghijk"), join("aiza", ALNUM20 + "abcdefghijk")},
        // JSON web tokens
        {join("jwt eyJ", "hbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U"),
         "jwt " + M},
        {join("eyJ", "abcdefgh.abcdefgh.abcdefgh"), M},
        {join("eyJ", "abcdefgh.abcdefg.abcdefgh"), join("eyJ", "abcdefgh.abcdefg.abcdefgh")},
        {join("eyJ", "abcdefgh.abcdefgh"), join("eyJ", "abcdefgh.abcdefgh")},
    });
}

TEST(RedactSecrets, WordBoundariesSeeEveryScript) {
    // A letter or digit of any script glued to the front is a word character,
    // so there is no boundary and nothing matches.
    check({
        {join("éAKIA", "IOSFODNN7EXAMPL1"), join("éAKIA", "IOSFODNN7EXAMPL1")},
        {join("\u0663ghp_", ALNUM20), join("\u0663ghp_", ALNUM20)},
        {"中" + repeat("Gx7", 16), "中" + repeat("Gx7", 16)},
        // Punctuation and spaces of other scripts are boundaries.
        {join("「AKIA", "IOSFODNN7EXAMPL1」"), "「" + M + "」"},
        {join("\u3000ghp_", ALNUM20), "\u3000" + M},
    });
}

TEST(RedactSecrets, KeywordAssignments) {
    check({
        {"password: hunter2hunter", "password=" + M},
        {"PASSWORD: hunter2hunter", "PASSWORD=" + M},
        {"Password = 'hunter2hunter' next", "Password=" + M + " next"},
        {"password:\"hunter2hunter\"", "password=" + M},
        {"api_key=abcdefgh", "api_key=" + M},
        {"API-KEY : abcdefgh", "API-KEY=" + M},
        {"apikey:abcdefgh", "apikey=" + M},
        {"Token=abcdefgh,other", "Token=" + M + ",other"},
        {"x;secret=abcdefgh;y", "x;secret=" + M + ";y"},
        {"secret: abcdefghij klm", "secret=" + M + " klm"},
        {"password:\x1fhunter2hunter", "password=" + M},
        {"token=abcd\x1d"
         "efghijkl",
         "token=abcd\x1d"
         "efghijkl"},                              // the value ends at U+001D
        {"token=abcdefgh\u180eij", "token=" + M},  // U+180E is no whitespace
        // Near misses.
        {"token=abcdefg", "token=abcdefg"},                            // seven characters
        {"secret: abc defghijkl", "secret: abc defghijkl"},            // cut at the space
        {"secret: \"abcdefghij klm\"", "secret: \"abcdefghij klm\""},  // quote not closed after the run
        {"secret: 'abcdefghij\"", "secret: 'abcdefghij\""},            // a different quote
        {"mytoken=abcdefghij", "mytoken=abcdefghij"},
        {"passwords: hunter2hunter", "passwords: hunter2hunter"},
        {"api__key=abcdefghij", "api__key=abcdefghij"},
        {"password hunter2hunter", "password hunter2hunter"},
        // The marker itself is a value like any other.
        {"password: " + M, "password=" + M},
    });
    // A quoted JSON name and a compound name are no keywords of this rule;
    // the rules for credentials in JSON and in settings take them instead.
    using wendlow::present::redact_secrets_leaving_out;
    EXPECT_EQ(redact_secrets_leaving_out("\"password\": \"hunter2hunter\"", "json-credential"),
              "\"password\": \"hunter2hunter\"");
    EXPECT_EQ(redact_secrets("\"password\": \"hunter2hunter\""), "\"password\": \"" + M + "\"");
    EXPECT_EQ(redact_secrets_leaving_out("db_password=hunter2hunter", "credential-setting"),
              "db_password=hunter2hunter");
    EXPECT_EQ(redact_secrets("db_password=hunter2hunter"), "db_password=" + M);
}

TEST(RedactSecrets, GenericLongTokens) {
    const std::string hex64 = repeat("0123456789abcdef", 4);
    const std::string HEX64 = repeat("0123456789ABCDEF", 4);
    const std::string lower_digits48 = repeat("abc123", 8);
    check({
        {"sha " + hex64, "sha " + hex64},
        {HEX64, HEX64},
        {repeat("Ab1", 16), repeat("Ab1", 16)},                // three classes, but hex digits only
        {repeat("Gx7", 15) + "Ab", repeat("Gx7", 15) + "Ab"},  // 47 characters
        {lower_digits48, lower_digits48},                      // two classes
        {lower_digits48.substr(0, 47) + "_", M},               // three
        {lower_digits48.substr(0, 47) + "-", lower_digits48.substr(0, 47) + "-"},  // "-" is no word end
        {"x " + lower_digits48.substr(0, 20) + "-" + lower_digits48.substr(0, 27) + " y", "x " + M + " y"},
        {repeat("Gx7", 16), M},
        {repeat("Gx7", 16) + "--", M + "--"},
        {repeat("AbC", 20), repeat("AbC", 20)},  // two classes
        {"path/" + repeat("Gx7", 16) + "/x", "path/" + M + "/x"},
        {repeat("Gx7", 16) + "é", repeat("Gx7", 16) + "é"},
        {repeat("word", 30), repeat("word", 30)},
        // A GitHub token too long for its own rule falls to this one.
        {join("ghp_", repeat("Gx7", 90)), M},
    });
}

TEST(RedactSecrets, RulesRunInOrderOnEachOthersOutput) {
    check({
        {join("Authorization: Bearer eyJ", "abcdefgh.abcdefgh.abcdefgh"), "Authorization: Bearer " + M},
        {join("token: ghp_", ALNUM20), "token=" + M},
        {join("GITHUB_TOKEN=ghp_", ALNUM20), join("GITHUB_TOKEN=", M)},
        {join("two sk-", "A" + ALNUM20) + join(" and AKIA", "IOSFODNN7EXAMPL1"), "two " + M + " and " + M},
    });
}

TEST(RedactSecrets, EmptyPlainAndIllFormedText) {
    EXPECT_EQ(redact_secrets(""), "");
    EXPECT_EQ(redact_secrets("nothing secret here, just words."), "nothing secret here, just words.");
    EXPECT_EQ(redact_secrets(M), M);
    EXPECT_EQ(redact_secrets(M + M + " " + M), M + M + " " + M);
    std::string bad = redact_secrets(
        "password: abc\xff"
        "defgh and \xc3");
    EXPECT_EQ(bad, "password=" + M + " and \xEF\xBF\xBD");
    EXPECT_TRUE(wendlow::unicode::is_valid_utf8(bad));
}

TEST(RedactSecrets, MaskingTwiceChangesNothingMore) {
    const std::string texts[] = {
        join("Bearer abcdefghijklmnop== and password: 'hunter2hunter' and sk-", "A" + ALNUM20),
        join("x ghp_", repeat("Gx7", 90)) + " " + repeat("Gx7", 16) + "--",
        "secret=" + repeat("Gx7", 20) + " api-key: \"" + repeat("x", 12) + "\"",
    };
    for (const auto& text : texts) {
        std::string once = redact_secrets(text);
        EXPECT_EQ(redact_secrets(once), once) << text;
        EXPECT_EQ(once.find("Gx7Gx7"), std::string::npos) << once;
    }
}

TEST(RedactSecrets, LongRunsAndManyTokens) {
    // A run full of inner boundaries is still one run, judged as a whole.
    std::string text = repeat("a-", 6000) + "Gx7";
    std::string out = redact_secrets(text);
    EXPECT_EQ(out, M);
    EXPECT_EQ(redact_secrets(repeat("a-", 6000)), repeat("a-", 6000));
    std::string spaced = repeat(repeat("Gx7", 16) + " ", 500);
    EXPECT_EQ(redact_secrets(spaced), repeat(M + " ", 500));
}

TEST(SanitizeTitle, MasksCollapsesAndCutsWithEllipsis) {
    EXPECT_EQ(sanitize_title(""), "");
    EXPECT_EQ(sanitize_title("  fix\n\tthe   build \u3000"), "fix the build");
    EXPECT_EQ(sanitize_title(join("deploy with token: ghp_", ALNUM20)), "deploy with token=" + M);

    std::string eighty = repeat("abcd", 20);
    EXPECT_EQ(sanitize_title(eighty), eighty);
    std::string long_title = repeat("abcdefghij", 20);  // 200 characters
    EXPECT_EQ(sanitize_title(long_title), long_title.substr(0, 79) + "\u2026");
    EXPECT_EQ(wendlow::unicode::codepoint_length(sanitize_title(long_title)), 80u);
    // The 79th character is a space: it goes, and the result is shorter.
    std::string spaced = repeat("x", 78) + " " + repeat("y", 50);
    EXPECT_EQ(sanitize_title(spaced), repeat("x", 78) + "\u2026");
    // Code points, not bytes.
    EXPECT_EQ(sanitize_title(repeat("é", 100)), repeat("é", 79) + "\u2026");
    EXPECT_EQ(sanitize_title("abcdef", 4), "abc\u2026");
}

TEST(CompactForDisplay, CollapsesAndCutsWithThreeDots) {
    EXPECT_EQ(compact_for_display(""), "");
    EXPECT_EQ(compact_for_display(" a \n\n b "), "a b");
    std::string exact = repeat("x", 320);
    EXPECT_EQ(compact_for_display(exact), exact);
    EXPECT_EQ(compact_for_display(exact + "y"), exact + "...");
    std::string spaced = repeat("x", 319) + " yy";
    EXPECT_EQ(compact_for_display(spaced), repeat("x", 319) + "...");
    EXPECT_EQ(compact_for_display(repeat("中", 400)), repeat("中", 320) + "...");
    // Masking is the caller's step.
    EXPECT_EQ(compact_for_display("password: hunter2hunter"), "password: hunter2hunter");
    EXPECT_EQ(compact_for_display("aaaa bbbb cccc", 10), "aaaa bbbb...");
}

TEST(TerminalSafe, ControlCharactersBecomeReplacementCharacters) {
    const std::string R = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain text", "plain text"},
        {"\x1b[31mred\x1b[0m", R + "[31mred" + R + "[0m"},
        {"\x1b]0;title\x07", R + "]0;title" + R},
        {"a\tb\nc\rd", "a" + R + "b" + R + "c" + R + "d"},
        {std::string("nul\0", 4), "nul" + R},
        {"del\x7f", "del" + R},
        {"c1 \u0085\u009b\u0080", "c1 " + R + R + R},
        {"\u00a0\u00a9 é中😀", "\u00a0\u00a9 é中😀"},
        {"bad \xff\xc2", "bad " + R + R},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(terminal_safe(c.input), c.expected);
    }
}
