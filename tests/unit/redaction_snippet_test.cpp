#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "present/redaction.hpp"

using wendlow::present::redact_secrets;
using wendlow::present::redact_snippet;
using wendlow::present::REDACTION;

namespace {

struct Credential {
    std::string written;  // as it stands in the text
    std::string secret;   // the part that must never show
};

// One credential of every masking rule.
const std::vector<Credential>& credentials() {
    static const std::vector<Credential> all = {
        {"Bearer zyxwvutsrqponmlk9876", "zyxwvutsrqponmlk9876"},
        {"sk-zyxwvutsrqponmlkjihg", "sk-zyxwvutsrqponmlkjihg"},
        {"phc_zyxwvutsrqponmlkjih", "phc_zyxwvutsrqponmlkjih"},
        {"ghp_zyxwvutsrqponmlkjihgfe98765", "ghp_zyxwvutsrqponmlkjihgfe98765"},
        {"xoxb-98765-zyxwvutsrq", "xoxb-98765-zyxwvutsrq"},
        {"AKIAZYXWVUTSRQPONMLK", "AKIAZYXWVUTSRQPONMLK"},
        {"AIzaZYXWVUTSRQPONMLKJIHGFzyxwvutsrqpon", "AIzaZYXWVUTSRQPONMLKJIHGFzyxwvutsrqpon"},
        {"eyJzyxwvuts.eyJrqponmlk.zyxwvutsrq98", "eyJzyxwvuts.eyJrqponmlk.zyxwvutsrq98"},
        {"password: zyxwvuts9876", "zyxwvuts9876"},
        {"postgres://admin:zyxwvuts9876@db.example:5432/app", "zyxwvuts9876"},
        {"Zyxwvuts_9876ZYXWVUTSzyxwvuts9876ZYXWVUTSzyxwvuts98",
         "Zyxwvuts_9876ZYXWVUTSzyxwvuts9876ZYXWVUTSzyxwvuts98"},
    };
    return all;
}

// The first stretch of four or more characters of `secret` that `shown` holds, or "".
std::string leaked_piece(const std::string& shown, const std::string& secret) {
    for (std::size_t at = 0; at + 4 <= secret.size(); ++at)
        if (shown.find(secret.substr(at, 4)) != std::string::npos) return secret.substr(at, 4);
    return "";
}

}  // namespace

TEST(RedactSnippet, CredentialCutAtEitherEdgeOfTheWindowShowsNoFragment) {
    for (const Credential& c : credentials()) {
        const std::string text = "some words before " + c.written + " and some words after";
        const std::size_t secret_at = text.find(c.secret);
        ASSERT_NE(secret_at, std::string::npos);
        for (std::size_t cut = secret_at + 1; cut + 1 < secret_at + c.secret.size(); ++cut) {
            // Window starting inside the credential.
            const std::string left = "..." + text.substr(cut, text.size() - cut - 6) + "...";
            const std::string shown_left = redact_snippet(left, {text});
            EXPECT_EQ(leaked_piece(shown_left, c.secret), "") << c.written << " | " << shown_left;
            EXPECT_NE(shown_left.find(REDACTION), std::string::npos) << shown_left;
            // Window ending inside it.
            const std::string right = "..." + text.substr(5, cut - 5) + "...";
            const std::string shown_right = redact_snippet(right, {text});
            EXPECT_EQ(leaked_piece(shown_right, c.secret), "") << c.written << " | " << shown_right;
        }
    }
}

TEST(RedactSnippet, HighlightBracketsInsideACredentialDoNotHideIt) {
    const std::string text = "the token ghp_zyxwvutsrqponmlkjihgfe98765 was pasted";
    EXPECT_EQ(redact_snippet("the token [ghp]_zyxwvutsrqponmlkjihgfe98765 was [pasted]", {text}),
              "the token " + std::string(REDACTION) + " was [pasted]");
}

TEST(RedactSnippet, WordsOutsideCredentialsStayAsRedactSecretsLeavesThem) {
    const std::string text = "deploy with password: zyxwvuts9876 then run the checks again";
    struct Case {
        std::string snippet;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"...run the [checks] again", "...run the [checks] again"},
        {"deploy with password:...", "deploy with password:..."},
        {"...with password: zyxwvuts9876 then...", "...with password=" + std::string(REDACTION) + " then..."},
        {"...vuts9876 then run...", "..." + std::string(REDACTION) + " then run..."},
    };
    for (const Case& c : cases) EXPECT_EQ(redact_snippet(c.snippet, {text}), c.expected) << c.snippet;
    // Without a credential in the whole text, the snippet is masked as before.
    for (const std::string snippet : {"...a [b] c...", "sk-zyxwvutsrqponmlkjihg", "...vwxyz..."})
        EXPECT_EQ(redact_snippet(snippet, {"plain words only"}), redact_secrets(snippet));
    EXPECT_EQ(redact_snippet("...vuts9876 then", {}), "...vuts9876 then");
}
