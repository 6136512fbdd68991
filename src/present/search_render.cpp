// Presentation of search results: text lines, JSON lines and the freshness
// footer.

#include "present/search_render.hpp"

#include "present/redaction.hpp"
#include "present/resume_command.hpp"
#include "json/json.hpp"

namespace wendlow::present {

namespace {

using json::Json;

std::optional<int> read_fixed_digits(std::string_view text, std::size_t& pos, std::size_t count) {
    if (pos + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return value;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool valid_date(int year, int month, int day) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= (month == 2 && leap ? 29 : DAYS[month - 1]);
}

// "-" for an empty value, and control characters made harmless.
std::string shown(std::string_view value) { return value.empty() ? "-" : terminal_safe(value); }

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

models::SessionResult with_actions(const models::SessionResult& result, const profiles::ProfileMap* profiles) {
    models::SessionResult copy = result;
    const std::string resume = resume_command_for(result.source, result.session_id, result.cwd, profiles);
    if (!resume.empty()) copy.actions.emplace_back("resume_command", resume);
    copy.actions.emplace_back("open_source", result.source_path + ":" + std::to_string(result.source_line));
    return copy;
}

models::SessionResult presentable_result(const models::SessionResult& result,
                                        const profiles::ProfileMap* profiles, const SnippetSources* sources) {
    models::SessionResult copy = with_actions(result, profiles);
    copy.title = sanitize_title(copy.title);
    for (std::size_t i = 0; i < copy.best_snippets.size(); ++i) {
        std::vector<std::string_view> texts;
        if (sources != nullptr && i < sources->size())
            texts.assign((*sources)[i].begin(), (*sources)[i].end());
        copy.best_snippets[i].snippet = redact_snippet(copy.best_snippets[i].snippet, texts);
    }
    for (std::string& term : copy.matched_terms) term = redact_secrets(term);
    return copy;
}

std::optional<SystemTime> parse_iso_stamp(std::string_view stamp) {
    std::size_t pos = 0;
    const auto year = read_fixed_digits(stamp, pos, 4);
    if (!year || pos >= stamp.size() || stamp[pos++] != '-') return std::nullopt;
    const auto month = read_fixed_digits(stamp, pos, 2);
    if (!month || pos >= stamp.size() || stamp[pos++] != '-') return std::nullopt;
    const auto day = read_fixed_digits(stamp, pos, 2);
    if (!day || !valid_date(*year, *month, *day)) return std::nullopt;

    int hour = 0, minute = 0, second = 0;
    std::int64_t micros = 0;
    std::int64_t offset_seconds = 0;
    if (pos < stamp.size()) {
        const char sep = stamp[pos++];
        if (sep != 'T' && sep != 't' && sep != ' ') return std::nullopt;
        const auto h = read_fixed_digits(stamp, pos, 2);
        if (!h) return std::nullopt;
        hour = *h;
        if (pos < stamp.size() && stamp[pos] == ':') {
            ++pos;
            const auto m = read_fixed_digits(stamp, pos, 2);
            if (!m) return std::nullopt;
            minute = *m;
            if (pos < stamp.size() && stamp[pos] == ':') {
                ++pos;
                const auto s = read_fixed_digits(stamp, pos, 2);
                if (!s) return std::nullopt;
                second = *s;
                if (pos < stamp.size() && (stamp[pos] == '.' || stamp[pos] == ',')) {
                    ++pos;
                    std::size_t digits = 0;
                    while (pos < stamp.size() && stamp[pos] >= '0' && stamp[pos] <= '9') {
                        if (digits < 6) micros = micros * 10 + (stamp[pos] - '0');
                        ++digits;
                        ++pos;
                    }
                    if (digits == 0) return std::nullopt;
                    for (std::size_t i = digits; i < 6; ++i) micros *= 10;
                }
            }
        }
        if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
        if (pos < stamp.size() && (stamp[pos] == 'Z' || stamp[pos] == 'z')) {
            ++pos;
        } else if (pos < stamp.size() && (stamp[pos] == '+' || stamp[pos] == '-')) {
            const int sign = stamp[pos++] == '-' ? -1 : 1;
            const auto oh = read_fixed_digits(stamp, pos, 2);
            if (!oh) return std::nullopt;
            int om = 0;
            if (pos < stamp.size() && stamp[pos] == ':') ++pos;
            if (pos < stamp.size()) {
                const auto m = read_fixed_digits(stamp, pos, 2);
                if (!m) return std::nullopt;
                om = *m;
            }
            if (*oh > 23 || om > 59) return std::nullopt;
            offset_seconds = sign * (*oh * 3600 + om * 60);
        }
        if (pos != stamp.size()) return std::nullopt;
    }
    const std::int64_t days =
        days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset_seconds;
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(std::chrono::seconds(seconds) +
                                                                       std::chrono::microseconds(micros)));
}

std::optional<std::int64_t> stamp_age_seconds(std::string_view stamp, SystemTime now) {
    const auto instant = parse_iso_stamp(stamp);
    if (!instant) return std::nullopt;
    // duration_cast truncates toward zero, as whole seconds of age should.
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - *instant).count();
    return age < 0 ? 0 : age;
}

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
    out += label("last") + shown(result.last_timestamp) + "\n";
    out += label("result") + terminal_safe(result.result_id) + "\n";
    for (const auto& [name, value] : result.actions) {
        if (name == "resume_command") out += label("resume") + terminal_safe(value) + "\n";
    }
    for (const models::ResultSnippet& s : result.best_snippets) {
        out += "    " + painted(terminal_safe(s.role) + " " + terminal_safe(s.timestamp) + ":", SGR_DIM, style) +
               " " + highlighted_snippet(terminal_safe(s.snippet), result.matched_terms, style) + "\n";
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
    Json actions = Json::object();
    for (const auto& [name, value] : result.actions) actions.set(name, Json::string(value));
    o.set("actions", std::move(actions));
    o.set("index_checked_at", checked_at ? Json::string(*checked_at) : Json::null());
    o.set("index_age_seconds", age_seconds ? Json::integer(*age_seconds) : Json::null());
    return o;
}

std::string result_json_line(const models::SessionResult& result, const std::optional<std::string>& checked_at,
                             std::optional<std::int64_t> age_seconds) {
    return json::to_json_line(result_json(result, checked_at, age_seconds));
}

std::string freshness_footer(const store::SourceFreshness& freshness, SystemTime now, TextStyle style) {
    if (freshness.known && freshness.oldest_checked_at) {
        // Only this program writes stamps; one that does not read is treated
        // as an unknown freshness rather than guessed at.
        if (const auto age = stamp_age_seconds(*freshness.oldest_checked_at, now)) {
            std::string footer =
                "\n" + painted("index: last checked " + format_age_seconds(*age), SGR_DIM, style) + "\n";
            if (*age > STALE_AFTER_SECONDS) {
                footer += painted(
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
