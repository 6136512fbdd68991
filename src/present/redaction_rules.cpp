// The masking rules. Vendor prefixes are kept in their published form; letter
// case matters everywhere except in scheme words and assignment keywords.
// Rules that hide only the value of a "name = value" (\K starts the match
// there) leave the name, the separator and any quotes as they were written,
// and pass over a value that an earlier rule already made the marker.

#include "present/redaction_rules.hpp"

namespace wendlow::present {

// The marker's first code point, U+2039: a value that starts with it was
// masked by an earlier rule.
#define NOT_MASKED "(?!\\x{2039})"

// Credential words that end a longer setting name ("POSTGRES_PASSWORD",
// "X-Auth-Token"), and compound ones that are a setting name on their own too
// ("SECRET_KEY", "aws_secret_access_key").
#define SECRET_WORD "(?i:password|passwd|passphrase|secret|token|api[_-]?key|apikey|credentials?)"
#define SECRET_COMPOUND                                                                                      \
    "(?i:(?:secret|access|private|signing|encryption)[_-]?key|client[_-]?secret|(?:auth|access|refresh)[_-]" \
    "?token)"
// Camel case after a lower-case letter or digit ("dbPassword").
#define SECRET_CAMEL \
    "(?:Password|Passwd|Passphrase|Secret|Token|ApiKey|AccessKey|SecretKey|PrivateKey|Credentials?)"
// A JSON name that ends in a credential word, in any case.
#define SECRET_JSON_NAME                                                                             \
    "(?i:password|passwd|passphrase|secret|token|api[_-]?key|apikey|access[_-]?key|private[_-]?key|" \
    "credentials?)"
#define SECRET_SETTING_NAME                                                           \
    "(?:(?:[A-Za-z0-9]+[_.-])*" SECRET_COMPOUND "|(?:[A-Za-z0-9]+[_.-])+" SECRET_WORD \
    "|[A-Za-z][A-Za-z0-9]*[a-z0-9]" SECRET_CAMEL ")"

const std::vector<RuleSource>& masking_rules() {
    static const std::vector<RuleSource> rules = {
        {"bearer", R"(\b(?i:bearer)[{WS}]+[A-Za-z0-9._~+/=-]{16,}\b)", Replace::BearerMarker, "",
         R"((?i:bearer)[{WS}]+[A-Za-z0-9._~+/=-])"},
        // Anthropic's keys ("sk-ant-...") have this shape too.
        {"openai", R"(\bsk-[A-Za-z0-9][A-Za-z0-9_-]{16,}\b)", Replace::Marker, "sk-", R"(sk-[A-Za-z0-9])"},
        {"posthog", R"(\bphc_[A-Za-z0-9_]{16,}\b)", Replace::Marker, "phc_", R"(phc_)"},
        {"github", R"(\bgh[pousr]_[A-Za-z0-9_]{20,255}\b)", Replace::Marker, "gh", R"(gh[pousr]_)"},
        {"slack", R"(\bxox[baprs]-[A-Za-z0-9-]{10,}\b)", Replace::Marker, "xox", R"(xox[baprs]-)"},
        {"aws-key-id", R"(\b(?:AKIA|ASIA)[A-Z0-9]{16}\b)", Replace::Marker, "AKIA|ASIA",
         R"((?:AKIA|ASIA)[A-Z0-9])"},
        {"google-api-key", R"(\bAIza[A-Za-z0-9_-]{30,}\b)", Replace::Marker, "AIza", R"(AIza)"},
        {"jwt", R"(\beyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\b)", Replace::Marker, "eyJ",
         R"(eyJ[A-Za-z0-9_-])"},
        // The password of a URL's "user:password@": only the password is
        // hidden, so the scheme, user and host stay readable.
        {"url-password", R"(\b[A-Za-z][A-Za-z0-9+.-]*://[^{WS}/?#@:]*:\K[^{WS}/?#@]+(?=@))", Replace::Marker,
         "://", R"([A-Za-z][A-Za-z0-9+.-]*://[^{WS}/?#@:]*:[^{WS}/?#@])"},
        {"keyword-assignment",
         R"(\b((?i:api[_-]?key|token|secret|password))[{WS}]*[:=][{WS}]*(['"]?)([^{WS},'";]{8,})\2)",
         Replace::KeywordMarker, ":|=", R"((?i:api[_-]?key|token|secret|password)[{WS}]*[:=])"},
        // HTTP Basic (and "Token") credentials in an Authorization header.
        {"authorization-header",
         R"(\b(?i:(?:proxy-)?authorization)['"]?[{WS}]*[:=][{WS}]*['"]?(?i:basic|token)[{WS}]+)" NOT_MASKED
         R"(\K[A-Za-z0-9+/._~-]{6,}=*)",
         Replace::Marker, ":|=",
         R"((?i:(?:proxy-)?authorization)['"]?[{WS}]*[:=][{WS}]*['"]?(?i:basic|token)[{WS}]+[A-Za-z0-9+/])"},
        // "curl -u user:password".
        {"curl-user",
         R"(\bcurl\b[^\n]*?(?<![^{WS}])(?:-u|--user)[{WS}]+['"]?[^{WS}:'"]+:)" NOT_MASKED
         R"(\K[^{WS}'"]{3,})",
         Replace::Marker, "curl", R"(curl\b[^\n]*?(?:-u|--user)[{WS}]+['"]?[^{WS}:'"]+:)"},
        // The body of a private key, to its end line or, when the text was
        // cut before it, to the end of the text.
        {"private-key-block",
         R"(-----BEGIN ([A-Z0-9 ]*PRIVATE KEY(?: BLOCK)?)-----\K[\s\S]+?(?=-----END \1-----|\z))",
         Replace::Marker, "-----BEGIN ", nullptr},
        {"stripe", R"(\b(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{10,}\b)", Replace::Marker, "_live_|_test_",
         R"((?:sk|rk)_(?:live|test)_)"},
        {"stripe-webhook-secret", R"(\bwhsec_[A-Za-z0-9+/=]{20,})", Replace::Marker, "whsec_", R"(whsec_)"},
        {"gitlab", R"(\bgl(?:pat|dt|rt|ptt|soat|cbt|ft|agent|oas)-[A-Za-z0-9_-]{20,}\b)", Replace::Marker,
         "gl", R"(gl(?:pat|dt|rt|ptt|soat|cbt|ft|agent|oas)-)"},
        {"hugging-face", R"(\bhf_[A-Za-z0-9]{30,}\b)", Replace::Marker, "hf_", R"(hf_)"},
        {"npm", R"(\bnpm_[A-Za-z0-9]{36}\b)", Replace::Marker, "npm_", R"(npm_)"},
        {"sendgrid", R"(\bSG\.[A-Za-z0-9_-]{16,}\.[A-Za-z0-9_-]{16,}\b)", Replace::Marker, "SG.", R"(SG\.)"},
        // "123456789:AA...", also inside "api.telegram.org/bot<token>/".
        {"telegram-bot", R"((?<![0-9])[0-9]{8,10}:[A-Za-z0-9_-]{35}(?![A-Za-z0-9_-]))", Replace::Marker, ":",
         R"([0-9]{8,10}:[A-Za-z0-9_-])"},
        {"github-fine-grained", R"(\bgithub_pat_[A-Za-z0-9_]{22,255}\b)", Replace::Marker, "github_pat_",
         R"(github_pat_)"},
        {"google-oauth", R"(\b(?:ya29\.|GOCSPX-)[A-Za-z0-9_-]{20,})", Replace::Marker, "ya29.|GOCSPX-",
         R"((?:ya29\.|GOCSPX-))"},
        {"slack-webhook", R"(\bhooks\.slack\.com/(?:services|workflows|triggers)/\K[A-Za-z0-9/_-]{20,})",
         Replace::Marker, "hooks.slack.com/", R"(hooks\.slack\.com/)"},
        {"discord-webhook", R"(\bdiscord(?:app)?\.com/api/webhooks/[0-9]+/\K[A-Za-z0-9_-]{20,})",
         Replace::Marker, "/api/webhooks/", R"(discord(?:app)?\.com/api/webhooks/)"},
        {"shopify", R"(\bshp(?:at|ss|ca|pa)_[a-fA-F0-9]{32}\b)", Replace::Marker, "shp",
         R"(shp(?:at|ss|ca|pa)_)"},
        {"twilio", R"(\bSK[0-9a-fA-F]{32}\b)", Replace::Marker, "SK", R"(SK[0-9a-fA-F]{8})"},
        {"mailgun", R"(\bkey-[0-9a-zA-Z]{32}\b)", Replace::Marker, "key-", R"(key-[0-9a-zA-Z]{8})"},
        {"azure-account-key",
         R"(\b(?:AccountKey|SharedAccessKey)=)" NOT_MASKED R"(\K[A-Za-z0-9+/]{20,}={0,2})", Replace::Marker,
         "Key=", R"((?:AccountKey|SharedAccessKey)=)"},
        // "machine host login user password secret" in a .netrc.
        {"netrc-password",
         R"(\bmachine[ \t]+[^{WS}]+[ \t]+login[ \t]+[^{WS}]+[ \t]+password[ \t]+)" NOT_MASKED R"(\K[^{WS}]+)",
         Replace::Marker, "machine", R"(machine[ \t]+[^{WS}]+[ \t]+login[ \t]+[^{WS}]+[ \t]+password[ \t]+)"},
        // A quoted value under a quoted name that ends in a credential word,
        // as JSON writes it: {"password": "..."}, {"accessToken": "..."}.
        {"json-credential",
         R"("[A-Za-z0-9_.-]*)" SECRET_JSON_NAME R"("[{WS}]*:[{WS}]*")" NOT_MASKED
         R"(\K(?:[^"\\]|\\.){4,}(?="))",
         Replace::Marker, "\"", R"("[A-Za-z0-9_.-]*)" SECRET_JSON_NAME R"("[{WS}]*:[{WS}]*")"},
        // A compound setting name that ends in a credential word, as in
        // environment files and configuration: POSTGRES_PASSWORD=...,
        // aws_secret_access_key = ..., GITHUB_TOKEN: ..., dbPassword=....
        {"credential-setting",
         // The lookahead, which the rest implies, turns away at once the words
         // that no "=" or ":" follows, so that prose costs little.
         R"(\b(?=[A-Za-z0-9_.-]+['"]?[{WS}]*[:=]))" SECRET_SETTING_NAME
         R"((?![A-Za-z0-9_])['"]?[{WS}]*[:=][{WS}]*['"]?)" NOT_MASKED R"(\K[^{WS},'";&]{4,})",
         Replace::Marker, ":|=", SECRET_SETTING_NAME R"(['"]?[{WS}]*[:=])"},
        {"long-mixed-token", R"(\b[A-Za-z0-9_-]{48,}\b)", Replace::IfMixedToken, "", R"([A-Za-z0-9_-]{24,})"},
    };
    return rules;
}

#undef NOT_MASKED
#undef SECRET_WORD
#undef SECRET_COMPOUND
#undef SECRET_CAMEL
#undef SECRET_SETTING_NAME
#undef SECRET_JSON_NAME

std::vector<std::string> masking_rule_names() {
    std::vector<std::string> names;
    for (const RuleSource& rule : masking_rules()) names.emplace_back(rule.name);
    return names;
}

}  // namespace wendlow::present
