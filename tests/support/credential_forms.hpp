#pragma once
// Credential forms, each with the masking rule it needs, what masking makes
// of it and the secret that must never show. Shared by the masker's unit
// tests and the end-to-end test that plants them in a home.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "present/redaction.hpp"

namespace wendlow::testing {

// Credential-shaped values are assembled from pieces so that the source
// never holds one whole.
inline std::string cat(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (std::string_view piece : pieces) out += piece;
    return out;
}

struct Form {
    std::string rule;
    std::string text;
    std::string expected;
    std::string secret;  // what must not show, and shows without the rule
};

inline const std::string HEX32 = "0a1b2c3d0a1b2c3d0a1b2c3d0a1b2c3d";

inline std::vector<Form> credential_forms() {
    const std::string M(present::REDACTION);
    std::string gx7;
    for (int i = 0; i < 16; ++i) gx7 += "Gx7";
    return {
        {"bearer", cat({"curl -H 'Authorization: Bearer ", "abcdefghijklmnop1234'"}),
         "curl -H 'Authorization: Bearer " + M + "'", "abcdefghijklmnop1234"},
        {"openai", cat({"key sk-", "proj", "A1b2C3d4E5f6G7h8I9"}), "key " + M, "A1b2C3d4E5f6G7h8I9"},
        {"openai", cat({"sk-", "ant-api03-", "A1b2C3d4E5f6G7h8I9"}), M, "A1b2C3d4E5f6G7h8I9"},
        {"posthog", cat({"phc_", "A1b2C3d4E5f6G7h8I9j0"}), M, "A1b2C3d4E5f6G7h8I9j0"},
        {"github", cat({"ghp_", "A1b2C3d4E5f6G7h8I9j0K1"}), M, "A1b2C3d4E5f6G7h8I9j0K1"},
        {"slack", cat({"xoxb-", "1234567890-abcdefABCDEF"}), M, "1234567890-abcdefABCDEF"},
        {"aws-key-id", cat({"id AKIA", "IOSFODNN7EXAMPLE"}), "id " + M, "IOSFODNN7EXAMPLE"},
        {"google-api-key", cat({"AIza", "SyA1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p"}), M,
         "SyA1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p"},
        {"jwt", cat({"eyJ", "hbGciOiJIUzI1NiJ9.", "eyJzdWIiOiIxMjM0In0.", "abcDEF123_-xyz"}), M,
         "eyJzdWIiOiIxMjM0In0"},
        {"url-password", cat({"postgres://app:", "s3cr3tpw", "@db.example:5432/app"}),
         "postgres://app:" + M + "@db.example:5432/app", "s3cr3tpw"},
        {"keyword-assignment", cat({"password: ", "hunter2hunter"}), "password=" + M, "hunter2hunter"},
        {"authorization-header", cat({"Authorization: Basic ", "dXNlcjpwYXNzd29yZA=="}),
         "Authorization: Basic " + M, "dXNlcjpwYXNzd29yZA"},
        {"authorization-header", cat({"{\"authorization\": \"Token ", "a1b2c3d4e5f6\"}"}),
         "{\"authorization\": \"Token " + M + "\"}", "a1b2c3d4e5f6"},
        {"curl-user", cat({"curl -s -u admin:", "pa55word", " https://x.test/api"}),
         "curl -s -u admin:" + M + " https://x.test/api", "pa55word"},
        {"private-key-block",
         cat({"-----BEGIN RSA PRIVATE KEY-----\n", "MIIEowIBAAKCAQEAx1y2z3\nQ4r5s6t7\n",
              "-----END RSA PRIVATE KEY-----"}),
         "-----BEGIN RSA PRIVATE KEY-----" + M + "-----END RSA PRIVATE KEY-----", "MIIEowIBAAKCAQEAx1y2z3"},
        {"private-key-block", cat({"-----BEGIN OPENSSH PRIVATE KEY-----\n", "b3BlbnNzaC1rZXktdjE\nAAAA"}),
         "-----BEGIN OPENSSH PRIVATE KEY-----" + M, "b3BlbnNzaC1rZXktdjE"},
        {"stripe", cat({"sk_live_", "51H8xYzAbCdEfGhIjKlMn"}), M, "51H8xYzAbCdEfGhIjKlMn"},
        {"stripe", cat({"rk_test_", "51H8xYzAbCdEfGhIjKlMn"}), M, "51H8xYzAbCdEfGhIjKlMn"},
        {"stripe-webhook-secret", cat({"whsec_", "abcdEFGH1234ijklMNOP5678"}), M, "abcdEFGH1234ijklMNOP5678"},
        {"gitlab", cat({"glpat-", "xY12abCD34efGH56ijKL"}), M, "xY12abCD34efGH56ijKL"},
        {"hugging-face", cat({"hf_", "AbCdEfGhIjKlMnOpQrStUvWxYz012345"}), M,
         "AbCdEfGhIjKlMnOpQrStUvWxYz012345"},
        {"npm", cat({"//registry.npmjs.org/:_authToken=npm_", "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789"}),
         "//registry.npmjs.org/:_authToken=" + M, "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789"},
        {"sendgrid",
         cat({"SG.", "AbCdEfGhIjKlMnOpQrSt12", ".", "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789abcdefg"}), M,
         "AbCdEfGhIjKlMnOpQrSt12"},
        {"telegram-bot",
         cat({"https://api.telegram.org/bot", "123456789:", "AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw1", "/getMe"}),
         "https://api.telegram.org/bot" + M + "/getMe", "AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw1"},
        {"telegram-bot", cat({"token 123456789:", "AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw1"}), "token " + M,
         "AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw1"},
        {"github-fine-grained", cat({"github_pat_", "11ABCDEFG0123456789_abcdefXYZ"}), M,
         "11ABCDEFG0123456789_abcdefXYZ"},
        {"google-oauth", cat({"ya29.", "a0AfH6SMBx1y2z3ABCDEFGHIJ"}), M, "a0AfH6SMBx1y2z3ABCDEFGHIJ"},
        {"google-oauth", cat({"GOCSPX-", "a0AfH6SMBx1y2z3ABCDEFGHIJ"}), M, "a0AfH6SMBx1y2z3ABCDEFGHIJ"},
        {"slack-webhook", cat({"https://hooks.slack.com/services/", "T0000/B0000/XXXXXXXXXXXXXXXXXXXXXXXX"}),
         "https://hooks.slack.com/services/" + M, "XXXXXXXXXXXXXXXXXXXXXXXX"},
        {"discord-webhook",
         cat({"https://discord.com/api/webhooks/123456789012345678/", "AbCdEfGhIjKlMnOpQrStUvWxYz-_0123"}),
         "https://discord.com/api/webhooks/123456789012345678/" + M, "AbCdEfGhIjKlMnOpQrStUvWxYz-_0123"},
        {"shopify", cat({"shpat_", HEX32}), M, HEX32},
        {"twilio", cat({"SK", HEX32}), M, HEX32},
        {"mailgun", cat({"key-", "AbCdEfGhIjKlMnOpQrStUvWxYz012345"}), M, "AbCdEfGhIjKlMnOpQrStUvWxYz012345"},
        {"azure-account-key", cat({"DefaultEndpointsProtocol=https;AccountKey=", "abcDEF123+xyz/UVW456==;"}),
         "DefaultEndpointsProtocol=https;AccountKey=" + M + ";", "abcDEF123+xyz/UVW456"},
        {"netrc-password", cat({"machine api.example.com login bob password ", "hunter22"}),
         "machine api.example.com login bob password " + M, "hunter22"},
        {"json-credential", cat({"{\"password\": \"", "hunter2hunter", "\"}"}),
         "{\"password\": \"" + M + "\"}", "hunter2hunter"},
        {"json-credential", cat({"{\"token\":\"", "abc123def456", "\"}"}), "{\"token\":\"" + M + "\"}",
         "abc123def456"},
        {"json-credential", cat({"\"Secret\" : \"", "s3cr3t", "\""}), "\"Secret\" : \"" + M + "\"", "s3cr3t"},
        {"credential-setting", cat({"POSTGRES_PASSWORD=", "pg-s3cret"}), "POSTGRES_PASSWORD=" + M,
         "pg-s3cret"},
        {"credential-setting", cat({"aws_secret_access_key = ", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"}),
         "aws_secret_access_key = " + M, "bPxRfiCYEXAMPLEKEY"},
        {"credential-setting", cat({"GITHUB_TOKEN: ", "plainvalue99"}), "GITHUB_TOKEN: " + M, "plainvalue99"},
        {"credential-setting", cat({"export dbPassword='", "letmein1", "'"}), "export dbPassword='" + M + "'",
         "letmein1"},
        {"credential-setting", cat({"SECRET_KEY = 'django-insecure-", "abc'"}), "SECRET_KEY = '" + M + "'",
         "django-insecure-abc"},
        {"credential-setting", cat({"  clientSecret: ", "abcd1234"}), "  clientSecret: " + M, "abcd1234"},
        {"credential-setting", cat({"https://x.test/cb?access_token=", "abcd1234", "&state=ok"}),
         "https://x.test/cb?access_token=" + M + "&state=ok", "abcd1234"},
        {"long-mixed-token", gx7, M, "Gx7Gx7Gx7"},
    };
}

}  // namespace wendlow::testing
