#pragma once
// The table of masking rules behind redact_secrets, with what the tests need
// to show that each credential form is caught by its own rule: the rules'
// names, and the masker run with one rule left out.

#include <string>
#include <string_view>
#include <vector>

namespace wendlow::present {

enum class Replace {
    Marker,         // the whole match (from \K on) becomes the marker
    BearerMarker,   // "Bearer " and the marker, whatever the case and spacing were
    KeywordMarker,  // capture group 1 as written, "=", the marker
    IfMixedToken,   // the marker when the run mixes three classes and is no hex
};

struct RuleSource {
    const char* name;
    // PCRE2 in UTF mode with Unicode properties; {WS} stands for the
    // program's whitespace set inside a character class.
    const char* pattern;
    Replace replace;
    // Bytes every match holds (or one of several, separated by "|"); a text
    // without them is not searched. Empty when the rule has no fixed piece.
    std::string_view needle;
    // For a text cut short (a stored title): the start a credential of this
    // rule that the cut broke off must have, matched where the broken match
    // begins. Null when a broken match of the rule reveals nothing.
    const char* cut_gate;
};

// Every rule, in the order they run; the generic long-token rule is last.
const std::vector<RuleSource>& masking_rules();

// The rules' names, in order.
std::vector<std::string> masking_rule_names();

// redact_secrets with the rule of that name left out; for the tests that
// show each credential form needs its rule.
std::string redact_secrets_leaving_out(std::string_view text, std::string_view rule_name);

}  // namespace wendlow::present
