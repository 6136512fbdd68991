// Presentation of search results: text lines, JSON lines and the freshness
// footer.

#include "present/search_render.hpp"

#include "dates/calendar.hpp"
#include "json/json.hpp"
#include "present/redaction.hpp"
#include "present/resume_command.hpp"

namespace wendlow::present {

namespace {

using json::Json;

// "-" for an empty value, and control characters made harmless.
std::string shown(std::string_view value) { return value.empty() ? "-" : terminal_safe(value); }

// Nothing is masked here. The snippet text is redacted only when the result has been through
// presentable_result.
Json snippet_json(const models::ResultSnippet& s) {
    Json o = Json::object();
    o.set("message_id", Json::string(s.message_id));
    o.set("timestamp", Json::string(s.timestamp));
    o.set("role", Json::string(s.role));
    o.set("snippet", Json::string(s.snippet));
    o.set("source_path", Json::string(s.source_path));
    o.set("source_line", Json::integer(s.source_line));
    o.set("match_type", Json::string(s.match_type));
    o.set("score", Json::number_value(s.score));
    return o;
}

}  // namespace

// The actions are appended to those the copy already holds, so pass a result whose actions are
// still empty; a second pass would list each of them twice.
models::SessionResult with_actions(const models::SessionResult& result,
                                   const profiles::ProfileMap* profiles) {
    models::SessionResult copy = result;
    // The resume lookup is given resume_file when the result carries one and otherwise falls back
    // to source_path, the file that open_source points to.
    const std::string resume =
        resume_command_for(result.source, result.session_id, result.cwd,
                           result.resume_file.empty() ? result.source_path : result.resume_file, profiles);
    // An empty string means there is no resume command. The action is then left out, so
    // result_text prints no resume line and result_json has no such key.
    if (!resume.empty()) copy.actions.emplace_back("resume_command", resume);
    copy.actions.emplace_back("open_source", result.source_path + ":" + std::to_string(result.source_line));
    return copy;
}

models::SessionResult presentable_result(const models::SessionResult& result,
                                         const profiles::ProfileMap* profiles,
                                         const SnippetSources* sources) {
    // The actions are built from the unmasked result. The masking below touches only the title,
    // the snippets and the matched terms, so the command and the source location keep their exact
    // paths and ids.
    models::SessionResult copy = with_actions(result, profiles);
    copy.title = sanitize_title(copy.title);
    for (std::size_t i = 0; i < copy.best_snippets.size(); ++i) {
        std::vector<std::string_view> texts;
        // The source list may be missing or shorter than the snippets. Such a snippet is still
        // redacted, but with no whole texts to compare it with. The views point into `sources` and
        // are used only within this iteration.
        if (sources != nullptr && i < sources->size())
            texts.assign((*sources)[i].begin(), (*sources)[i].end());
        copy.best_snippets[i].snippet = redact_snippet(copy.best_snippets[i].snippet, texts);
    }
    // The terms are masked as well because result_json writes them out and result_text passes them
    // to the highlighter.
    for (std::string& term : copy.matched_terms) term = redact_secrets(term);
    return copy;
}

std::optional<SystemTime> parse_iso_stamp(std::string_view stamp) {
    const auto instant = dates::parse_iso_instant(stamp);
    if (!instant) return std::nullopt;
    // The system clock counts nanoseconds in 64 bits, about the years 1678 to
    // 2262; a stamp outside them (a hand-edited index, a zero date such as
    // 0001-01-01) would overflow the conversion, so it reads as no stamp.
    constexpr auto LIMIT = std::chrono::duration_cast<std::chrono::microseconds>(SystemTime::duration::max());
    const auto since_epoch = instant->time_since_epoch();
    // The range test has to come before the cast, since an overflow could not be recognised
    // afterwards. With a nanosecond clock LIMIT is 9223372036854775 microseconds, which converts
    // back to a value just below the clock's maximum.
    if (since_epoch >= LIMIT || since_epoch <= -LIMIT) return std::nullopt;
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(instant->time_since_epoch()));
}

std::optional<std::int64_t> stamp_age_seconds(std::string_view stamp, SystemTime now) {
    const auto instant = parse_iso_stamp(stamp);
    // Text that does not parse and a date outside the clock's range both end here, so callers
    // handle a single "no age" case.
    if (!instant) return std::nullopt;
    return dates::age_seconds(*instant, now);
}

// Each division drops the remainder, so an age is never rounded up: 59 gives "just now", 60 gives
// "1m ago", 3599 gives "59m ago", 86399 gives "23h ago" and 86400 gives "1d ago".
std::string format_age_seconds(std::int64_t seconds) {
    if (seconds < 60) return "just now";
    if (seconds < 3600) return std::to_string(seconds / 60) + "m ago";
    if (seconds < 86400) return std::to_string(seconds / 3600) + "h ago";
    return std::to_string(seconds / 86400) + "d ago";
}

std::string format_age(std::string_view stamp, SystemTime now) {
    const auto age = stamp_age_seconds(stamp, now);
    return age ? format_age_seconds(*age) : "unknown";
}

// Expects a result from presentable_result, as no secrets are masked here. Every value goes
// through terminal_safe before painted adds its escape codes; in the other order the codes
// themselves would be replaced as control characters.
std::string result_text(const models::SessionResult& result, std::size_t number, TextStyle style) {
    const auto label = [style](std::string_view name) {
        return "    " + painted(std::string(name) + ":", SGR_DIM, style) + " ";
    };
    std::string out;
    out += painted("[" + std::to_string(number) + "] " + terminal_safe(result.source) + " " +
                       terminal_safe(result.session_id),
                   SGR_BOLD, style) +
           "\n";
    out += label("title") + shown(result.title) + "\n";
    out += label("cwd") + shown(result.cwd) + "\n";
    // The newest of the matching messages, not the session's last activity
    // (that is `brief`'s "last:"): it moves with the query, so it says so.
    out += label("last match") + shown(result.last_timestamp) + "\n";
    out += label("result") + terminal_safe(result.result_id) + "\n";
    // Only the resume command is shown as text. Other actions, such as open_source, appear in the
    // JSON form alone.
    for (const auto& [name, value] : result.actions) {
        if (name == "resume_command") out += label("resume") + terminal_safe(value) + "\n";
    }
    // The highlighter runs on text already passed through terminal_safe, so the escape codes it
    // adds reach the terminal intact.
    for (const models::ResultSnippet& s : result.best_snippets) {
        out += "    " +
               painted(terminal_safe(s.role) + " " + terminal_safe(s.timestamp) + ":", SGR_DIM, style) + " " +
               highlighted_snippet(terminal_safe(s.snippet), result.matched_terms, style) + "\n";
    }
    return out;
}

json::Json result_json(const models::SessionResult& result, const std::optional<std::string>& checked_at,
                       std::optional<std::int64_t> age_seconds) {
    Json o = Json::object();
    o.set("result_id", Json::string(result.result_id));
    o.set("source", Json::string(result.source));
    o.set("session_id", Json::string(result.session_id));
    o.set("thread_id", Json::string(result.thread_id));
    o.set("cwd", Json::string(result.cwd));
    o.set("title", Json::string(result.title));
    o.set("last_timestamp", Json::string(result.last_timestamp));
    o.set("score", Json::number_value(result.score));
    Json terms = Json::array();
    for (const std::string& t : result.matched_terms) terms.push(Json::string(t));
    o.set("matched_terms", std::move(terms));
    Json snippets = Json::array();
    for (const models::ResultSnippet& s : result.best_snippets) snippets.push(snippet_json(s));
    o.set("best_snippets", std::move(snippets));
    o.set("source_path", Json::string(result.source_path));
    o.set("source_line", Json::integer(result.source_line));
    // The list of name and value pairs becomes an object keyed by action name, so a reader can
    // look up resume_command directly and treat a missing key as "no command".
    Json actions = Json::object();
    for (const auto& [name, value] : result.actions) actions.set(name, Json::string(value));
    o.set("actions", std::move(actions));
    // Both index keys are written even without a value, as null, so every line has the same set of
    // top-level keys.
    o.set("index_checked_at", checked_at ? Json::string(*checked_at) : Json::null());
    o.set("index_age_seconds", age_seconds ? Json::integer(*age_seconds) : Json::null());
    return o;
}

std::string result_json_line(const models::SessionResult& result,
                             const std::optional<std::string>& checked_at,
                             std::optional<std::int64_t> age_seconds) {
    return json::to_json_line(result_json(result, checked_at, age_seconds));
}

std::string freshness_footer(const store::SourceFreshness& freshness, SystemTime now, TextStyle style) {
    // Three cases fall through to the last line of the function: freshness not known, no oldest
    // stamp, and a stamp that does not parse.
    if (freshness.known && freshness.oldest_checked_at) {
        // Only this program writes stamps; one that does not read is treated
        // as an unknown freshness rather than guessed at.
        if (const auto age = stamp_age_seconds(*freshness.oldest_checked_at, now)) {
            std::string footer =
                "\n" + painted("index: last checked " + format_age_seconds(*age), SGR_DIM, style) + "\n";
            // The comparison is strict. An age of 86400 seconds shows "1d ago" without the
            // warning, while 86401 shows the same age with the warning below it.
            if (*age > STALE_AFTER_SECONDS) {
                footer +=
                    painted(
                        "  stale \u2014 run `wendlow refresh` (or `wendlow search --fresh ...`) to update",
                        SGR_WARN, style) +
                    "\n";
            }
            return footer;
        }
    }
    return "\n" + painted("index: freshness unknown \u2014 run `wendlow refresh`", SGR_DIM, style) + "\n";
}

}  // namespace wendlow::present
