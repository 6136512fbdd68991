#pragma once
// What transcript text looks like when it is shown: credentials masked, titles
// and message texts cut to one line of bounded length, and terminal control
// characters neutralised. The index keeps text unmasked; these run at display
// time only. Lengths and limits count code points.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wendlow::present {

// The marker that stands in for a masked credential.
inline constexpr std::string_view REDACTION = "\u2039redacted\u203a";
inline constexpr std::size_t TITLE_LIMIT = 80;
inline constexpr std::size_t DISPLAY_LIMIT = 320;

// Masks every recognised credential (bearer tokens, vendor key formats, JSON
// web tokens, "password: value"-style assignments, and long mixed-character
// tokens) with REDACTION. Never fails; text that is no valid UTF-8 is repaired
// (ill-formed bytes as U+FFFD) before it is scanned.
std::string redact_secrets(std::string_view text);

// redact_secrets for a text that was cut short and ends in `cut_mark`:
// besides every whole credential, one that the cut broke off at the end (a
// token whose closing part is gone, so no rule matches it whole any more)
// is replaced by the marker from where its known start begins, the cut mark
// kept. A text that does not end in `cut_mark` is masked as by
// redact_secrets; an empty `cut_mark` is a cut that left no mark.
std::string redact_cut_text(std::string_view text, std::string_view cut_mark);

// How readers store titles cut short: some end them in this mark, others
// keep the first STORED_TITLE_CHARS code points and add nothing.
inline constexpr std::string_view STORED_CUT_MARK = "...";
inline constexpr std::size_t STORED_TITLE_CHARS = 120;

// Byte ranges [begin, end) of `text` that some masking rule would hide, each
// rule matched on the text on its own: for "Bearer ..." and "password: ..."
// the credential after the keyword, else the whole match. Sorted by begin;
// ranges may overlap. `text` must be valid UTF-8.
std::vector<std::pair<std::size_t, std::size_t>> credential_spans(std::string_view text);

// A snippet cut from a longer text, masked: redact_secrets, and then every
// whitespace-separated word of the snippet (the highlight brackets "[" "]"
// and a cut mark "..." at either end set aside) that stands in one of
// `full_texts` where a credential of that whole text lies is replaced by the
// marker. A window that starts or ends inside a credential thus shows no
// fragment of it, whichever rule the credential falls under. Without a
// credential in `full_texts` the result is redact_secrets(snippet).
std::string redact_snippet(std::string_view snippet, const std::vector<std::string_view>& full_texts);

// A session title as one masked line: redact_cut_text when it may have been
// stored cut (it ends in STORED_CUT_MARK or is STORED_TITLE_CHARS code points
// or longer), else redact_secrets; whitespace runs become single spaces, then
// at most `limit` code points, the last one "…" when cut. The cut comes after
// the masking, so it can only shorten a marker, never show a credential.
std::string sanitize_title(std::string_view raw, std::size_t limit = TITLE_LIMIT);

// A message text as one line: whitespace runs become single spaces, then at
// most `limit` code points followed by "..." when cut. Does not mask.
std::string compact_for_display(std::string_view text, std::size_t limit = DISPLAY_LIMIT);

// A value made safe to print as one line of a terminal: every C0 control
// character (tab and line breaks included), DEL and every C1 control
// (U+0080..U+009F) becomes U+FFFD, so escape sequences from tool output or
// file names cannot move the cursor, recolour or retitle the terminal. Bytes
// that are no valid UTF-8 become U+FFFD too. For text output only; JSON output
// escapes control characters itself.
std::string terminal_safe(std::string_view text);

}  // namespace wendlow::present
