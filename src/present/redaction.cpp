// Credential masking.
//
// Ten patterns for credentials with a recognisable shape run in a fixed
// order, each replacing all of its matches in one left-to-right pass, and the
// output of one is the input of the next. A last, generic pattern finds long
// runs of token characters between word boundaries and masks those that mix at
// least three character classes (lower case, upper case, digits, "_" or "-"),
// which catches random secrets without a known prefix while leaving hex
// digests, identifiers and ordinary long words alone.
//
// The patterns are PCRE2 in UTF mode with Unicode properties, so \b sees
// letters and digits of every script, and are compiled (with JIT when
// available) once, on first use.

#include "present/redaction.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "unicode/unicode.hpp"

namespace wendlow::present {
namespace {

enum class Replace {
    Marker,         // the whole match becomes the marker
    BearerMarker,   // "Bearer " and the marker, whatever the case and spacing were
    KeywordMarker,  // capture group 1 as written, "=", the marker
    IfMixedToken,   // the marker when the run mixes three classes and is no hex
};

struct RuleSource {
    const char* pattern;
    Replace replace;
};

// Whitespace is the program's one Unicode whitespace set, spelt out: PCRE2's
// \s would leave out U+001C..U+001F and take in U+180E. The patterns name it
// as {WS} inside a character class.
constexpr std::string_view WHITESPACE_RANGES =
    R"(\t-\r\x{1c}-\x{20}\x{85}\x{a0}\x{1680}\x{2000}-\x{200a}\x{2028}\x{2029}\x{202f}\x{205f}\x{3000})";

// Vendor prefixes are kept in their published form; letter case matters
// everywhere except in the bearer scheme word and the assignment keywords.
const RuleSource RULES[] = {
    {R"(\b(?i:bearer)[{WS}]+[A-Za-z0-9._~+/=-]{16,}\b)", Replace::BearerMarker},
    {R"(\bsk-[A-Za-z0-9][A-Za-z0-9_-]{16,}\b)", Replace::Marker},
    {R"(\bphc_[A-Za-z0-9_]{16,}\b)", Replace::Marker},
    {R"(\bgh[pousr]_[A-Za-z0-9_]{20,255}\b)", Replace::Marker},
    {R"(\bxox[baprs]-[A-Za-z0-9-]{10,}\b)", Replace::Marker},
    {R"(\b(?:AKIA|ASIA)[A-Z0-9]{16}\b)", Replace::Marker},
    {R"(\bAIza[A-Za-z0-9_-]{30,}\b)", Replace::Marker},
    {R"(\beyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\b)", Replace::Marker},
    // The password of a URL's "user:password@": only the password is hidden
    // (\K starts the match there), so the scheme, user and host stay readable.
    {R"(\b[A-Za-z][A-Za-z0-9+.-]*://[^{WS}/?#@:]*:\K[^{WS}/?#@]+(?=@))", Replace::Marker},
    {R"(\b((?i:api[_-]?key|token|secret|password))[{WS}]*[:=][{WS}]*(['"]?)([^{WS},'";]{8,})\2)",
     Replace::KeywordMarker},
    {R"(\b[A-Za-z0-9_-]{48,}\b)", Replace::IfMixedToken},
};

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

struct Rule {
    std::unique_ptr<pcre2_code, CodeDeleter> code;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> match;
    Replace replace;
};

std::vector<Rule> compile_rules() {
    std::vector<Rule> rules;
    for (const auto& source : RULES) {
        std::string pattern = source.pattern;
        for (std::size_t at; (at = pattern.find("{WS}")) != std::string::npos;)
            pattern.replace(at, 4, WHITESPACE_RANGES);
        int error = 0;
        PCRE2_SIZE error_offset = 0;
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                         PCRE2_UTF | PCRE2_UCP, &error, &error_offset, nullptr);
        // The patterns are fixed; one that does not compile is a programming
        // error that the tests catch, so it is skipped rather than fatal here.
        if (code == nullptr) continue;
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter
        Rule rule{std::unique_ptr<pcre2_code, CodeDeleter>(code),
                  std::unique_ptr<pcre2_match_data, MatchDataDeleter>(
                      pcre2_match_data_create_from_pattern(code, nullptr)),
                  source.replace};
        rules.push_back(std::move(rule));
    }
    return rules;
}

std::vector<Rule>& rules() {
    static std::vector<Rule> compiled = compile_rules();
    return compiled;
}

bool is_hex_only(std::string_view run) {
    for (char c : run) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

int character_classes(std::string_view run) {
    bool lower = false, upper = false, digit = false, joiner = false;
    for (char c : run) {
        lower |= c >= 'a' && c <= 'z';
        upper |= c >= 'A' && c <= 'Z';
        digit |= c >= '0' && c <= '9';
        joiner |= c == '_' || c == '-';
    }
    return lower + upper + digit + joiner;
}

// Calls `on_match(ovector)` for every accepted match of one rule in `text`,
// left to right. A match that the rule only takes as a mixed token is passed
// over when it is hex-only or mixes fewer than three kinds of character.
template <typename OnMatch>
void for_each_credential_match(Rule& rule, std::string_view text, const OnMatch& on_match) {
    auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    PCRE2_SIZE start = 0;
    while (start <= text.size()) {
        int rc = pcre2_match(rule.code.get(), subject, text.size(), start, PCRE2_NO_UTF_CHECK,
                             rule.match.get(), nullptr);
        // No match, or a resource limit: what was found so far stands.
        if (rc < 0) break;
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(rule.match.get());
        std::string_view matched(text.data() + ovector[0], ovector[1] - ovector[0]);
        start = ovector[1];
        if (matched.empty()) break;  // no rule matches empty text; guard the loop anyway
        if (rule.replace == Replace::IfMixedToken && (is_hex_only(matched) || character_classes(matched) < 3))
            continue;
        on_match(ovector);
    }
}

// Applies one rule to every match of `text`, left to right.
std::string apply_rule(Rule& rule, const std::string& text) {
    std::string out;
    PCRE2_SIZE copied = 0;
    for_each_credential_match(rule, text, [&](const PCRE2_SIZE* ovector) {
        out.append(text, copied, ovector[0] - copied);
        switch (rule.replace) {
            case Replace::BearerMarker:
                out.append("Bearer ");
                break;
            case Replace::KeywordMarker:
                out.append(text, ovector[2], ovector[3] - ovector[2]);
                out.push_back('=');
                break;
            case Replace::Marker:
            case Replace::IfMixedToken:
                break;
        }
        out.append(REDACTION);
        copied = ovector[1];
    });
    if (copied == 0) return text;
    out.append(text, copied, std::string::npos);
    return out;
}

bool is_bearer_token_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("._~+/=-").find(c) != std::string_view::npos;
}

// Where the credential of one match begins: the token after a bearer scheme
// word, the value (quote included) after an assignment keyword, else the match.
std::size_t credential_begin(const Rule& rule, std::string_view text, const PCRE2_SIZE* ovector) {
    switch (rule.replace) {
        case Replace::BearerMarker: {
            std::size_t begin = ovector[1];
            while (begin > ovector[0] && is_bearer_token_char(text[begin - 1])) --begin;
            return begin;
        }
        case Replace::KeywordMarker:
            return ovector[4];  // group 2, the optional quote, then the value
        case Replace::Marker:
        case Replace::IfMixedToken:
            break;
    }
    return ovector[0];
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> credential_spans(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    if (text.size() < 8) return spans;
    for (Rule& rule : rules()) {
        for_each_credential_match(rule, text, [&](const PCRE2_SIZE* ovector) {
            spans.emplace_back(credential_begin(rule, text, ovector), ovector[1]);
        });
    }
    std::sort(spans.begin(), spans.end());
    return spans;
}

std::string redact_secrets(std::string_view input) {
    std::string text = unicode::decode_utf8_lossy(input);
    // Every rule needs at least eight characters of credential.
    if (text.size() < 8) return text;
    for (Rule& rule : rules()) text = apply_rule(rule, text);
    return text;
}

}  // namespace wendlow::present
