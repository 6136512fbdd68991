// Every credential form the masker knows, each with the rule it needs: the
// form is masked, and with that one rule left out its secret shows again, so
// no rule is dead weight and no form is caught only by accident. Stored
// titles cut short must not show the start of a credential either.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "../support/credential_forms.hpp"
#include "present/redaction.hpp"
#include "present/redaction_rules.hpp"

using wendlow::present::masking_rule_names;
using wendlow::present::redact_cut_text;
using wendlow::present::redact_secrets;
using wendlow::present::redact_secrets_leaving_out;
using wendlow::present::REDACTION;
using wendlow::present::sanitize_title;

namespace {

using wendlow::testing::credential_forms;
using wendlow::testing::Form;

const std::string M(REDACTION);
const std::string HEX32 = wendlow::testing::HEX32;

std::string repeat(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

std::string cat(std::initializer_list<std::string_view> pieces) { return wendlow::testing::cat(pieces); }

std::vector<Form> forms() { return credential_forms(); }

TEST(CredentialForms, EachIsMaskedAndNeedsItsRule) {
    for (const Form& form : forms()) {
        SCOPED_TRACE(form.rule + ": " + form.text);
        ASSERT_NE(form.text.find(form.secret), std::string::npos);
        EXPECT_EQ(redact_secrets(form.text), form.expected);
        EXPECT_EQ(form.expected.find(form.secret), std::string::npos);
        EXPECT_NE(redact_secrets_leaving_out(form.text, form.rule).find(form.secret), std::string::npos);
        // Masking again changes nothing.
        EXPECT_EQ(redact_secrets(form.expected), form.expected);
    }
}

TEST(CredentialForms, EveryRuleHasAFormAndCompiles) {
    std::set<std::string> covered;
    for (const Form& form : forms()) covered.insert(form.rule);
    for (const std::string& name : masking_rule_names()) EXPECT_TRUE(covered.count(name)) << name;
    // A name that no rule has leaves nothing out.
    for (const Form& form : forms())
        EXPECT_EQ(redact_secrets_leaving_out(form.text, "no such rule"), form.expected);
}

TEST(CredentialForms, NearMissesStayVisible) {
    const std::string texts[] = {
        "reset the password for the admin user",
        "the token count was 4096",
        "max_tokens: 4096",  // no credential name: the plural counts tokens
        "\"total_tokens\": \"1200\"",
        "PRIMARY_KEY=id",
        "the basic idea is simple",
        "Authorization: Basic",
        "git push -u origin main:main",
        "issue 12345678: fix the parser",
        "-----BEGIN PUBLIC KEY-----\nMIIBIjANBgkqh\n-----END PUBLIC KEY-----",
        "mytoken=abcdefghij",
        "\"pwd\": \"/home/dev/project\"",
        "SKIP_" + HEX32,
    };
    for (const std::string& text : texts) EXPECT_EQ(redact_secrets(text), text) << text;
}

TEST(CutTitles, ACredentialBrokenByTheStoredCutShowsNoStart) {
    const std::string jwt_start = cat({"eyJ", "hbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.", "eyJzdWIiOiIxMjM0NTY3"});
    struct Cut {
        std::string raw;
        std::string expected;
    };
    const Cut cuts[] = {
        {"Decode " + jwt_start + "...", "Decode " + M + "..."},
        {cat({"try ghp_", "A1b2C3..."}), "try " + M + "..."},
        {cat({"use password: hunt", "..."}), "use " + M + "..."},
        {cat({"see https://bob:", "hun..."}), "see " + M + "..."},
        {cat({"Authorization: Bearer ", "abcd..."}), "Authorization: " + M + "..."},
        {cat({"run with POSTGRES_PASSWORD=", "pg..."}), "run with " + M + "..."},
        {cat({"bot 123456789:", "AAHdq..."}), "bot " + M + "..."},
        {cat({"-----BEGIN RSA PRIVATE KEY----- ", "MIIEowIBAAK..."}),
         "-----BEGIN RSA PRIVATE KEY-----" + M + "..."},
        {"x " + repeat("Gx7", 10) + "...", "x " + M + "..."},
        // Cut words that start no credential stay as they were.
        {"fix the flaky build in the pars...", "fix the flaky build in the pars..."},
        {"reset the password...", "reset the password..."},
        {"see https://github.com...", "see https://github.com..."},
        {"commit " + repeat("0a1b2c3d", 5) + "...", "commit " + repeat("0a1b2c3d", 5) + "..."},
        {"it's...", "it's..."},
        // Without the cut mark the text is masked as a whole text.
        {"Decode " + jwt_start, "Decode " + jwt_start},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.raw);
        EXPECT_EQ(redact_cut_text(cut.raw, "..."), cut.expected);
        EXPECT_EQ(sanitize_title(cut.raw), cut.expected);
    }
}

TEST(CutTitles, ATitleStoredAsItsFirstCharactersIsACutToo) {
    const std::string jwt = cat({"eyJ", "hbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.",
                                 "eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9lIiwiaWF0IjoxNTE2MjM5MDIyfQ",
                                 ".", "SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c"});
    // 120 code points with no cut mark: the payload that is left is long
    // enough for the long-token rule, which must not hide that the token
    // itself was broken.
    const std::string raw = wendlow::testing::cat({"qqq please decode this one for me ", jwt}).substr(0, 120);
    EXPECT_EQ(sanitize_title(raw), "qqq please decode this one for me " + M);
    // Shorter than the stored length, it was not cut: masked as a whole.
    const std::string whole = "decode " + jwt.substr(0, 60);
    EXPECT_EQ(sanitize_title(whole), whole);
}

TEST(CutTitles, TheDisplayCutComesAfterTheMasking) {
    // A JWT that starts before the display limit and ends after it.
    const std::string jwt =
        cat({"eyJ", "hbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.", "eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6Ikpv", ".",
             "SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c"});
    const std::string title = repeat("word ", 14) + jwt + " and more";
    EXPECT_EQ(sanitize_title(title, 120), repeat("word ", 14) + M + " and more");
    EXPECT_EQ(sanitize_title(title), repeat("word ", 14) + "\u2039redacted\u2026");
    EXPECT_EQ(sanitize_title(title, 75), repeat("word ", 14) + "\u2039red\u2026");
}

}  // namespace
