// Credential masking.
//
// The patterns for credentials with a recognisable shape (redaction_rules.cpp)
// run in a fixed order, each replacing all of its matches in one left-to-right
// pass, and the output of one is the input of the next. A last, generic pattern finds long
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

#include "present/redaction_rules.hpp"
#include "unicode/unicode.hpp"

namespace wendlow::present {
namespace {

// Whitespace is the program's one Unicode whitespace set, spelt out: PCRE2's
// \s would leave out U+001C..U+001F and take in U+180E. The patterns name it
// as {WS} inside a character class.
constexpr std::string_view WHITESPACE_RANGES =
    R"(\t-\r\x{1c}-\x{20}\x{85}\x{a0}\x{1680}\x{2000}-\x{200a}\x{2028}\x{2029}\x{202f}\x{205f}\x{3000})";

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

using Code = std::unique_ptr<pcre2_code, CodeDeleter>;

struct Rule {
    std::string_view name;
    Code code;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> match;
    Replace replace;
    std::string_view needle;
    Code cut_gate;  // anchored; null when a cut cannot reveal a credential of this rule
};

Code compile(std::string pattern, std::uint32_t options) {
    for (std::size_t at; (at = pattern.find("{WS}")) != std::string::npos;)
        pattern.replace(at, 4, WHITESPACE_RANGES);
    int error = 0;
    PCRE2_SIZE error_offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_UTF | PCRE2_UCP | options, &error, &error_offset, nullptr);
    // The patterns are fixed; one that does not compile is a programming
    // error that the tests catch (every rule has cases that need it), so it
    // is skipped rather than fatal here.
    if (code != nullptr) pcre2_jit_compile(code, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD);
    return Code(code);
}

std::vector<Rule> compile_rules() {
    std::vector<Rule> rules;
    for (const RuleSource& source : masking_rules()) {
        Code code = compile(source.pattern, 0);
        if (!code) continue;
        auto* match = pcre2_match_data_create_from_pattern(code.get(), nullptr);
        rules.push_back({source.name, std::move(code),
                         std::unique_ptr<pcre2_match_data, MatchDataDeleter>(match), source.replace,
                         source.needle,
                         source.cut_gate != nullptr ? compile(source.cut_gate, PCRE2_ANCHORED) : Code()});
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

// Whether `text` holds one of the "|"-separated pieces of `needle` (any text
// when there are none).
bool holds_needle(std::string_view needle, std::string_view text) {
    if (needle.empty()) return true;
    while (true) {
        const std::size_t bar = needle.find('|');
        if (text.find(needle.substr(0, bar)) != std::string_view::npos) return true;
        if (bar == std::string_view::npos) return false;
        needle.remove_prefix(bar + 1);
    }
}

// Calls `on_match(ovector)` for every accepted match of one rule in `text`,
// left to right. A match that the rule only takes as a mixed token is passed
// over when it is hex-only or mixes fewer than three kinds of character.
template <typename OnMatch>
void for_each_credential_match(Rule& rule, std::string_view text, const OnMatch& on_match) {
    if (!holds_needle(rule.needle, text)) return;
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
void apply_rule(Rule& rule, std::string& text) {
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
    if (copied == 0) return;
    out.append(text, copied, std::string::npos);
    text.swap(out);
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

namespace {

std::string redact_with(std::string_view input, std::string_view left_out) {
    std::string text = unicode::decode_utf8_lossy(input);
    // Every rule needs at least eight characters of credential.
    if (text.size() < 8) return text;
    for (Rule& rule : rules())
        if (rule.name != left_out) apply_rule(rule, text);
    return text;
}

// Where, in masked text whose end was cut off, a credential broken by the cut
// begins: the earliest place where some rule matched up to the very end of
// the text and the start that rule's credentials have is whole. npos when
// no rule was broken.
std::size_t broken_credential_start(const std::string& text) {
    auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    std::size_t earliest = std::string::npos;
    for (Rule& rule : rules()) {
        if (!rule.cut_gate) continue;
        PCRE2_SIZE start = 0;
        while (start < text.size()) {
            int rc = pcre2_match(rule.code.get(), subject, text.size(), start,
                                 PCRE2_NO_UTF_CHECK | PCRE2_PARTIAL_HARD, rule.match.get(), nullptr);
            const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(rule.match.get());
            if (rc == PCRE2_ERROR_PARTIAL) {
                // ovector[0] is where the attempt began, before any \K.
                const PCRE2_SIZE begin = ovector[0];
                auto gate = pcre2_match_data_create_from_pattern(rule.cut_gate.get(), nullptr);
                const int gated = pcre2_match(rule.cut_gate.get(), subject, text.size(), begin,
                                              PCRE2_NO_UTF_CHECK, gate, nullptr);
                bool mixed = true;
                if (gated >= 0 && rule.replace == Replace::IfMixedToken) {
                    const std::string_view run(text.data() + begin, text.size() - begin);
                    mixed = !is_hex_only(run) && character_classes(run) >= 3;
                }
                pcre2_match_data_free(gate);
                if (gated >= 0 && mixed) earliest = std::min<std::size_t>(earliest, begin);
                break;
            }
            if (rc < 0 || ovector[1] <= start) break;
            start = ovector[1];
        }
    }
    return earliest;
}

}  // namespace

std::string redact_secrets(std::string_view input) { return redact_with(input, {}); }

std::string redact_secrets_leaving_out(std::string_view text, std::string_view rule_name) {
    return redact_with(text, rule_name);
}

std::string redact_cut_text(std::string_view input, std::string_view cut_mark) {
    if (!input.ends_with(cut_mark)) return redact_secrets(input);
    // The broken credential is looked for in the text as it was: masked, a
    // piece of it may already be a marker that hides what it was part of.
    std::string text = unicode::decode_utf8_lossy(input.substr(0, input.size() - cut_mark.size()));
    const std::size_t broken = broken_credential_start(text);
    if (broken == std::string::npos) {
        text = redact_secrets(text);
    } else {
        text = redact_secrets(std::string_view(text).substr(0, broken));
        text.append(REDACTION);
    }
    text.append(cut_mark);
    return text;
}

}  // namespace wendlow::present
