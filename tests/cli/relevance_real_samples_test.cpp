// The relevance ranking on the real samples: the Claude Code, Codex and pi
// transcripts laid out in a sandbox home and indexed, then questions written
// at run time from their sessions' own user messages (three of a message's
// rarer words, each in another form, among the small words of a question).
// Nothing of the samples is kept in the project: the questions are made here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "../support/real_samples.hpp"
#include "harness.hpp"
#include "json/json.hpp"

namespace {

namespace fs = std::filesystem;
using wendlow::json::Json;
using wendlow::testing::RunResult;
using wendlow::testing::Sandbox;

// Lays sample transcripts out where the refresh command looks for them, indexes them, and measures
// two rankings on questions made from the indexed messages. The test counts in how many messages
// each word occurs, picks three rarer words from a user message, changes their form and puts them
// into a question whose right answer is that message's session. All questions go into one file,
// which the eval command runs once per ranking. The two reports are reduced to hit counts and a
// mean reciprocal rank, and these are compared.
void lay_out(const fs::path& samples, const Sandbox& box) {
    for (const auto& project : fs::directory_iterator(samples / "claude")) {
        for (const auto& file : fs::directory_iterator(project.path())) {
            if (file.path().extension() != ".jsonl") continue;
            const fs::path dest = fs::path(box.home()) / ".claude/projects" /
                                  ("-real-" + project.path().filename().string()) / file.path().filename();
            fs::create_directories(dest.parent_path());
            fs::copy_file(file.path(), dest);
        }
    }
    // Every Codex file gets a day folder of its own, beginning with 2025/12/10, so the folder
    // names have two digits from the start.
    int day = 10;
    for (const auto& file : fs::directory_iterator(samples / "codex")) {
        if (file.path().extension() != ".jsonl") continue;
        const fs::path dest = fs::path(box.home()) / ".codex/sessions/2025/12" / std::to_string(day++) /
                              ("rollout-" + file.path().filename().string());
        fs::create_directories(dest.parent_path());
        fs::copy_file(file.path(), dest);
    }
    const fs::path pi = fs::path(box.home()) / ".pi/agent/sessions/--real--/1700000000_large-session.jsonl";
    fs::create_directories(pi.parent_path());
    fs::copy_file(samples / "pi/large-session.jsonl", pi);
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes of non-ASCII text can be.
std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Gives runs of five or more letters a to z, in text order and with repeats. Any other character
// ends a run: "Refresh2Tests" gives "refresh" and "tests".
std::vector<std::string> long_words(const std::string& text) {
    static const std::regex word("[a-z]{5,}");
    std::vector<std::string> out;
    // The iterator below points into this string, so it needs a name and must outlive the loop.
    const std::string low = lowered(text);
    for (auto it = std::sregex_iterator(low.begin(), low.end(), word); it != std::sregex_iterator(); ++it)
        out.push_back(it->str());
    return out;
}

// Another form of the word, as a person asking might write it.
std::string other_form(const std::string& w) {
    // The length checks keep short words whole: "testing" becomes "tested", but "string", with six
    // letters, goes on to the last rule and becomes "strings".
    if (w.ends_with("ing") && w.size() > 6) return w.substr(0, w.size() - 3) + "ed";
    if (w.ends_with("ed") && w.size() > 5) return w.substr(0, w.size() - 2) + "ing";
    // Has to come before the rule for a plain "s", which would turn "queries" into "querie"
    // instead of "query".
    if (w.ends_with("ies")) return w.substr(0, w.size() - 3) + "y";
    if (w.ends_with("s") && !w.ends_with("ss")) return w.substr(0, w.size() - 1);
    return w + "s";
}

struct Figures {
    int questions = 0;
    int hit1 = 0;
    int hit5 = 0;
    // Holds the sum of 1/rank while the report is read and becomes the mean at the end.
    double mrr = 0.0;
};

// Ranks of 1, 4 and null give three questions, hit1 = 1, hit5 = 2 and a mean of (1 + 0.25 + 0) /
// 3, about 0.42.
Figures figures(const RunResult& r) {
    Figures f;
    const Json report = wendlow::json::parse_json(r.out);
    for (const Json& c : report.find("cases")->items) {
        for (const Json& q : c.find("positives")->items) {
            ++f.questions;
            const Json* rank = q.find("hit_rank");
            // A question whose session was not found has already been counted, so it lowers the
            // mean.
            if (rank->is_null()) continue;
            const std::int64_t k = *rank->as_int64();
            f.hit1 += k == 1;
            f.hit5 += k <= 5;
            f.mrr += 1.0 / static_cast<double>(k);
        }
    }
    if (f.questions > 0) f.mrr /= f.questions;
    return f;
}

}  // namespace

TEST(RelevanceRealSamples, QuestionsFromRealSessionsFindThemBetterThanTheStagedRanking) {
    REQUIRE_REAL_SAMPLES();
    const std::string samples = wendlow::testing::real_samples_root();
    Sandbox box;
    lay_out(samples, box);
    const std::string db = box.path("db/index.sqlite");
    ASSERT_EQ(box.run({"--db", db, "refresh", "--home", box.home()}).status, 0);

    const auto rows =
        wendlow::testing::sql_rows(db, "select source, thread_id, role, text from messages order by id");
    // For each word, the number of messages of any role that hold it. The set below makes a word
    // repeated within one message count once.
    std::map<std::string, int> df;
    for (const auto& row : rows) {
        const std::vector<std::string> words = long_words(row[3]);
        for (const std::string& w : std::set<std::string>(words.begin(), words.end())) ++df[w];
    }
    // Common words of five letters or more; shorter ones never come out of long_words.
    static const std::set<std::string> small = {"about", "after",  "again",  "could", "would", "should",
                                                "there", "these",  "those",  "their", "which", "where",
                                                "while", "please", "thanks", "using", "files"};
    // User texts by source and thread. The set drops identical messages, and its fixed order keeps
    // the questions the same from run to run.
    std::map<std::pair<std::string, std::string>, std::set<std::string>> user_texts;
    for (const auto& row : rows) {
        if (row[2] == "user" && row[3].size() >= 40 && row[3].size() <= 4000)
            user_texts[{row[0], row[1]}].insert(row[3]);
    }
    const char* const templates[] = {"when did we {a} the {b} and {c}?",
                                     "what was the session where I asked about {a} {b} {c}",
                                     "how did you end up {a} with {b} in the {c} part",
                                     "do you remember what we did about {a}, {b} and {c}"};
    Json cases = Json::array();
    int made = 0;
    for (const auto& [session, texts] : user_texts) {
        std::vector<std::string> ordered(texts.begin(), texts.end());
        // Messages with the most different long words come first, since they offer the most
        // choice; ties keep the set's order.
        std::stable_sort(ordered.begin(), ordered.end(), [](const std::string& a, const std::string& b) {
            const std::vector<std::string> wa = long_words(a), wb = long_words(b);
            return std::set<std::string>(wa.begin(), wa.end()).size() >
                   std::set<std::string>(wb.begin(), wb.end()).size();
        });
        for (std::size_t k = 0; k < ordered.size() && k < 3; ++k) {
            std::vector<std::string> words;
            // Keeps each word once, in order of first appearance. A count of at least two leaves
            // out words that occur in this one message alone.
            for (const std::string& w : long_words(ordered[k]))
                if (!small.contains(w) && df[w] >= 2 &&
                    std::find(words.begin(), words.end(), w) == words.end())
                    words.push_back(w);
            // Rarest first, so the first three words are the ones used.
            std::stable_sort(words.begin(), words.end(),
                             [&](const std::string& a, const std::string& b) { return df[a] < df[b]; });
            // Comes before the counter moves, so made counts only questions really written.
            if (words.size() < 3) continue;
            std::string question = templates[made++ % 4];
            for (int i = 0; i < 3; ++i) {
                const std::string slot = std::string("{") + static_cast<char>('a' + i) + "}";
                // Each template has every slot once and the inserted words are letters only, so
                // the search for a slot always succeeds.
                question.replace(question.find(slot), slot.size(),
                                 other_form(words[static_cast<std::size_t>(i)]));
            }
            Json target = Json::object();
            target.set("source", Json::string(session.first));
            target.set("session_id", Json::string(session.second));
            Json c = Json::object();
            c.set("target", std::move(target));
            Json queries = Json::array();
            queries.push(Json::string(question));
            c.set("queries", std::move(queries));
            cases.push(std::move(c));
        }
    }
    // Too few questions would let one or two of them decide the comparison.
    ASSERT_GE(made, 20);
    const std::string file = box.path("questions.json");
    std::ofstream(file) << wendlow::json::to_json_line(cases);

    // The two runs share index, questions and limit and differ only in the ranking.
    const RunResult staged =
        box.run({"--db", db, "eval", file, "--limit", "10", "--json", "--rank", "staged"});
    const RunResult relevance =
        box.run({"--db", db, "eval", file, "--limit", "10", "--json", "--rank", "relevance"});
    ASSERT_FALSE(relevance.out.empty()) << relevance.err;
    const Figures s = figures(staged);
    const Figures r = figures(relevance);
    EXPECT_EQ(r.questions, made);
    EXPECT_GT(r.hit1, s.hit1);
    EXPECT_GE(r.hit5, s.hit5);
    EXPECT_GT(r.mrr, s.mrr + 0.2);
    // Whole numbers avoid rounding: of 20 questions at least 18 must be hit, as 180 >= 180.
    EXPECT_GE(r.hit5 * 10, r.questions * 9);  // nine in ten within the first five
}
