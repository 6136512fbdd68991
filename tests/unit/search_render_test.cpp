/*
 * Checks how a found session is made ready to show and then written out, as lines of text or as
 * one line of JSON. The tests take one sample result, change the fields they care about, pass it
 * through presentable_result, which adds the actions, masks and tidies, and compare what
 * result_text or result_json_line makes of it. Ages and the footer on the index's freshness are
 * tested against a fixed present, so no expected text depends on the real clock.
 */
#include "present/search_render.hpp"

#include <gtest/gtest.h>

#include "json/json.hpp"

using namespace wendlow::present;
using wendlow::models::ResultSnippet;
using wendlow::models::SessionResult;
using wendlow::store::SourceFreshness;

namespace {

// For stamps known to be readable only, as the parsed value is used without a check.
SystemTime at(const char* stamp) { return *parse_iso_stamp(stamp); }

// Each odd value serves a check: the space in the folder needs quoting, the line break and the run
// of spaces in the title need folding, and the second snippet has no timestamp and holds a
// password to mask.
SessionResult sample_result() {
    SessionResult r;
    r.result_id = "codex:abc-123";
    r.source = "codex";
    r.session_id = "abc-123";
    r.thread_id = "abc-123";
    r.cwd = "/w/my app";
    r.title = "Fix\nthe   login";
    r.last_timestamp = "2024-05-01T10:00:00Z";
    r.score = 100.0;
    r.matched_terms = {"login"};
    r.best_snippets = {
        ResultSnippet{"m1", "2024-05-01T10:00:00Z", "user", "the [login] fails", "/t/a.jsonl", 3, "exact",
                      120.5},
        ResultSnippet{"m2", "", "assistant", "password: hunter2hunter2", "/t/a.jsonl", 4, "prefix", 99.0}};
    r.source_path = "/t/a.jsonl";
    r.source_line = 3;
    return r;
}

}  // namespace

TEST(FormatAge, BoundariesOfEachUnit) {
    struct Case {
        std::int64_t seconds;
        const char* expected;
    };
    // Each unit starts exactly at its full length and rounds down, so 3599 seconds is still 59
    // minutes. Days are the largest unit tried: ten of them stay "10d", not a week and some days.
    const std::vector<Case> cases = {
        {0, "just now"},    {59, "just now"},  {60, "1m ago"},    {3599, "59m ago"},       {3600, "1h ago"},
        {86399, "23h ago"}, {86400, "1d ago"}, {86401, "1d ago"}, {10 * 86400, "10d ago"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_age_seconds(c.seconds), c.expected) << c.seconds;
    const SystemTime now = at("2024-05-02T00:00:00+00:00");
    // The difference is 299.5 seconds, which rounds down to 4 minutes.
    EXPECT_EQ(format_age("2024-05-01T23:55:00.500000+00:00", now), "4m ago");
    EXPECT_EQ(format_age("2030-01-01T00:00:00+00:00", now), "just now");  // the future counts as now
}

TEST(StampAge, IsoStampsWithAndWithoutOffsets) {
    const SystemTime now = at("2024-05-02T00:00:00+00:00");
    // The expected age is empty where the stamp cannot be read, which is not the same as an age of
    // zero.
    struct Case {
        const char* stamp;
        std::optional<std::int64_t> age;
    };
    // Parts of a second are dropped, so 1.5 seconds gives 1. A stamp a day ahead gives 0 and not a
    // negative age, and an impossible date gives no age at all.
    const std::vector<Case> cases = {
        {"2024-05-01T00:00:00+00:00", 86400},
        {"2024-05-01T00:00:00", 86400},  // no offset: UTC
        {"2024-05-01T00:00:00Z", 86400},
        {"2024-05-01T02:00:00+02:00", 86400},
        {"2024-05-01T23:59:59.999999+00:00", 0},  // truncated toward zero
        {"2024-05-01T23:59:58.5+00:00", 1},
        {"2024-05-01", 86400},
        {"2024-05-03T00:00:00+00:00", 0},
        {"yesterday", std::nullopt},
        {"2024-02-30T00:00:00", std::nullopt},
        {"", std::nullopt},
        // Beyond what the system clock can count: no stamp, not an overflow.
        {"0001-01-01T00:00:00Z", std::nullopt},
        {"9999-12-31T23:59:59Z", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(stamp_age_seconds(c.stamp, now), c.age) << c.stamp;
}

TEST(FreshnessFooter, AgeStaleWarningAndUnknown) {
    const SystemTime now = at("2024-05-02T00:00:00+00:00");
    // Builds the footer from the two things it depends on: whether every source has been stamped,
    // and the oldest stamp.
    auto footer = [&](bool known, std::optional<std::string> oldest) {
        SourceFreshness f;
        f.known = known;
        f.oldest_checked_at = std::move(oldest);
        return freshness_footer(f, now);
    };
    // Exactly 86400 seconds old is not yet stale. One second more, in the next check, still reads
    // "1d ago" but brings the warning.
    EXPECT_EQ(footer(true, "2024-05-01T00:00:00+00:00"), "\nindex: last checked 1d ago\n");
    EXPECT_EQ(footer(true, "2024-04-30T23:59:59+00:00"),
              "\nindex: last checked 1d ago\n"
              "  stale \u2014 run `wendlow refresh` (or `wendlow search --fresh ...`) to update\n");
    const std::string unknown = "\nindex: freshness unknown \u2014 run `wendlow refresh`\n";
    // A readable stamp does not help here: once the freshness is not known, no age is shown.
    EXPECT_EQ(footer(false, "2024-05-01T23:00:00+00:00"), unknown);  // some source never stamped
    EXPECT_EQ(footer(true, std::nullopt), unknown);
    EXPECT_EQ(footer(true, "garbled"), unknown);
}

TEST(PresentableResult, ActionsMaskingAndTextLines) {
    const SessionResult shown = presentable_result(sample_result(), nullptr);
    // The order of the actions is part of the check, as they are written out in the order they are
    // held.
    ASSERT_EQ(shown.actions.size(), 2u);
    EXPECT_EQ(shown.actions[0].first, "resume_command");
    EXPECT_EQ(shown.actions[0].second, "cd '/w/my app' && codex resume abc-123");
    EXPECT_EQ(shown.actions[1], (std::pair<std::string, std::string>{"open_source", "/t/a.jsonl:3"}));
    EXPECT_EQ(shown.title, "Fix the login");
    // Masking keeps the name of the field and replaces its value, and the colon becomes an equals
    // sign.
    EXPECT_EQ(shown.best_snippets[1].snippet, "password=\u2039redacted\u203a");
    // The number passed in is the one shown in brackets. A snippet without a timestamp keeps the
    // space before its colon, hence "assistant :".
    EXPECT_EQ(result_text(shown, 2),
              "[2] codex abc-123\n"
              "    title: Fix the login\n"
              "    cwd: /w/my app\n"
              "    last match: 2024-05-01T10:00:00Z\n"
              "    result: codex:abc-123\n"
              "    resume: cd '/w/my app' && codex resume abc-123\n"
              "    user 2024-05-01T10:00:00Z: the [login] fails\n"
              "    assistant : password=\u2039redacted\u203a\n");
}

TEST(PresentableResult, NoResumeCommandAndEmptyFieldsInText) {
    SessionResult r = sample_result();
    r.source = "cursor";
    r.result_id = "cursor:abc-123";
    r.title.clear();
    r.cwd.clear();
    r.last_timestamp.clear();
    r.best_snippets.resize(1);
    const SessionResult shown = presentable_result(r, nullptr);
    // For this source there is no command to resume a session, so opening the source file is the
    // only action left, and the text has no resume line.
    ASSERT_EQ(shown.actions.size(), 1u);
    EXPECT_EQ(shown.actions[0].first, "open_source");
    // Empty title, folder and last match are shown as a dash, so these lines stay in place
    // whatever the session lacks.
    EXPECT_EQ(result_text(shown, 1),
              "[1] cursor abc-123\n"
              "    title: -\n"
              "    cwd: -\n"
              "    last match: -\n"
              "    result: cursor:abc-123\n"
              "    user 2024-05-01T10:00:00Z: the [login] fails\n");
}

TEST(PresentableResult, ControlCharactersFromTranscriptsAreNeutralisedInTextOnly) {
    SessionResult r = sample_result();
    r.best_snippets.resize(1);
    // A colour sequence and a line break. A hex escape in C++ runs on through every hex digit, so
    // the bracket after 1b is what ends it; take care when changing these strings.
    r.best_snippets[0].snippet = "red \x1b[31mtext\x1b[0m\nnext";
    r.cwd = "/w/\x1b]0;title\x07";
    const SessionResult shown = presentable_result(r, nullptr);
    const std::string text = result_text(shown, 1);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find('\x07'), std::string::npos);
    // Only the control characters themselves are replaced, the line break among them; the harmless
    // rest of a sequence, such as "[31m", stays visible.
    EXPECT_NE(text.find("red \uFFFD[31mtext\uFFFD[0m\uFFFDnext"), std::string::npos);
    // JSON escapes them instead, keeping the value itself.
    const auto parsed = wendlow::json::parse_json(result_json_line(shown, std::nullopt, std::nullopt));
    // Parsing the line again must give back the original bytes, which shows that the JSON was
    // escaped and not altered.
    EXPECT_EQ(parsed.find("best_snippets")->items[0].find("snippet")->text, r.best_snippets[0].snippet);
    EXPECT_EQ(parsed.find("cwd")->text, r.cwd);
}

TEST(ResultJsonLine, KeysInOrderNumbersWithPointAndNonAsciiAsIs) {
    SessionResult r = sample_result();
    r.title = "Café crème";
    r.best_snippets.resize(1);
    const SessionResult shown = presentable_result(r, nullptr);
    // Compared as one whole string, so the order of the keys, the spacing and the point in 100.0
    // all count. A change to any of them breaks this test even if the JSON means the same.
    EXPECT_EQ(
        result_json_line(shown, std::string("2024-05-01T00:00:00+00:00"), 86400),
        "{\"result_id\": \"codex:abc-123\", \"source\": \"codex\", \"session_id\": \"abc-123\", "
        "\"thread_id\": \"abc-123\", \"cwd\": \"/w/my app\", \"title\": \"Café crème\", "
        "\"last_timestamp\": \"2024-05-01T10:00:00Z\", \"score\": 100.0, \"matched_terms\": [\"login\"], "
        "\"best_snippets\": [{\"message_id\": \"m1\", \"timestamp\": \"2024-05-01T10:00:00Z\", "
        "\"role\": \"user\", \"snippet\": \"the [login] fails\", \"source_path\": \"/t/a.jsonl\", "
        "\"source_line\": 3, \"match_type\": \"exact\", \"score\": 120.5}], \"source_path\": \"/t/a.jsonl\", "
        "\"source_line\": 3, \"actions\": {\"resume_command\": \"cd '/w/my app' && codex resume abc-123\", "
        "\"open_source\": \"/t/a.jsonl:3\"}, \"index_checked_at\": \"2024-05-01T00:00:00+00:00\", "
        "\"index_age_seconds\": 86400}");
    // Without a stamp both keys stay in the line with the value null, so a reader can rely on
    // finding them.
    const std::string no_stamp = result_json_line(shown, std::nullopt, std::nullopt);
    EXPECT_NE(no_stamp.find("\"index_checked_at\": null, \"index_age_seconds\": null}"), std::string::npos);
}
