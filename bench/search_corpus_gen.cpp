// Generates the corpus of the search benchmark: realistic agent conversations
// written both as Claude Code style JSONL transcripts (for comparing with `rg`)
// and, through ThreadStore, as an index. Optionally writes a query file in the
// eval-file format.
//
//   search_corpus_gen --out DIR [--messages N] [--queries FILE]
//
// The text is drawn from a Zipf-distributed vocabulary: common English and
// programming words first, then a long tail of made-up rarer words; messages
// mix prose, identifiers with underscores, file paths, error lines and code.
// The generator is deterministic: the same seed gives the same corpus and the
// same queries, so the committed query file stays valid.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "json/json.hpp"
#include "models/thread_message.hpp"
#include "store/thread_store.hpp"

namespace {

using wendlow::json::Json;
using wendlow::models::ThreadMessage;

const char* const HEAD_WORDS[] = {
    "the",       "to",         "and",        "of",          "a",          "in",          "is",
    "it",        "that",       "for",        "this",        "with",       "on",          "be",
    "not",       "you",        "we",         "can",         "should",     "will",        "file",
    "error",     "test",       "function",   "code",        "run",        "build",       "need",
    "use",       "add",        "fix",        "check",       "update",     "change",      "now",
    "from",      "but",        "if",         "there",       "so",         "then",        "what",
    "when",      "which",      "also",       "let",         "me",         "see",         "make",
    "just",      "looks",      "like",       "new",         "all",        "data",        "value",
    "type",      "return",     "config",     "command",     "output",     "input",       "line",
    "path",      "module",     "import",     "class",       "method",     "call",        "string",
    "list",      "object",     "server",     "client",      "request",    "response",    "api",
    "query",     "database",   "index",      "table",       "column",     "row",         "cache",
    "session",   "user",       "message",    "search",      "result",     "results",     "issue",
    "bug",       "problem",    "failed",     "failing",     "passes",     "tests",       "unit",
    "check",     "branch",     "commit",     "merge",       "pull",       "push",        "repo",
    "git",       "diff",       "patch",      "review",      "deploy",     "release",     "version",
    "package",   "dependency", "install",    "script",      "shell",      "bash",        "python",
    "rust",      "typescript", "javascript", "react",       "component",  "state",       "props",
    "hook",      "render",     "page",       "route",       "handler",    "middleware",  "auth",
    "token",     "login",      "password",   "permission",  "access",     "schema",      "migration",
    "model",     "field",      "key",        "name",        "id",         "time",        "date",
    "timestamp", "format",     "parse",      "parser",      "json",       "yaml",        "toml",
    "csv",       "log",        "logs",       "logging",     "debug",      "trace",       "warning",
    "exception", "stack",      "memory",     "performance", "slow",       "fast",        "latency",
    "timeout",   "retry",      "queue",      "worker",      "thread",     "async",       "await",
    "promise",   "future",     "lock",       "mutex",       "race",       "condition",   "loop",
    "iterator",  "buffer",     "stream",     "socket",      "http",       "https",       "url",
    "endpoint",  "docker",     "container",  "image",       "kubernetes", "pod",         "cluster",
    "node",      "service",    "config",     "environment", "variable",   "secret",      "build",
    "compile",   "compiler",   "linker",     "warning",     "flag",       "option",      "argument",
    "default",   "null",       "undefined",  "empty",       "missing",    "found",       "exists",
    "directory", "folder",     "read",       "write",       "open",       "close",       "delete",
    "create",    "remove",     "rename",     "move",        "copy",       "refactor",    "cleanup",
    "simplify",  "extract",    "inline",     "rename",      "interface",  "struct",      "enum",
    "trait",     "generic",    "template",   "macro",       "pointer",    "reference",   "lifetime",
    "borrow",    "ownership",  "allocation", "leak",        "crash",      "panic",       "segfault",
    "signal",    "process",    "exit",       "status",      "code",       "header",      "body",
    "payload",   "encoding",   "utf8",       "unicode",     "ascii",      "bytes",       "character",
    "regex",     "pattern",    "match",      "replace",     "split",      "join",        "trim",
    "sort",      "filter",     "map",        "reduce",      "group",      "count",       "sum",
    "average",   "limit",      "offset",     "page",        "cursor",     "batch",       "bulk",
    "insert",    "select",     "join",       "where",       "order",      "transaction", "commit",
    "rollback",  "savepoint",  "sqlite",     "postgres",    "mysql",      "redis",       "kafka",
    "grpc",      "protobuf",   "graphql",    "rest",        "websocket",  "frontend",    "backend",
    "ui",        "css",        "html",       "layout",      "style",      "theme",       "dark",
    "mode",      "button",     "form",       "modal",       "dialog",     "menu",        "sidebar",
    "navbar",    "footer",     "ci",         "pipeline",    "workflow",   "action",      "job",
    "step",      "stage",      "artifact",   "coverage",    "lint",       "formatter",   "prettier",
    "eslint",    "clippy",     "mypy",       "pytest",      "jest",       "vitest",      "mock",
    "fixture",   "snapshot",   "assert",     "expect",      "benchmark",  "profile",     "flamegraph",
    "works",     "done",       "great",      "thanks",      "please",     "sure",        "here",
    "how",       "why",        "because",    "first",       "next",       "again",       "instead",
    "before",    "after",      "still",      "only",        "already",    "maybe",       "probably",
    "actually",
};

const char* const SYLLABLES[] = {"ka",  "lo",  "mi",  "ren", "tar", "vex", "qui", "zo",  "bel", "dra",
                                 "fen", "gor", "hal", "jin", "kor", "lum", "nav", "ost", "pra", "sil",
                                 "tun", "ulm", "wyr", "xan", "yel", "zep", "cri", "dol", "eth", "fyr"};

const char* const DIRS[] = {"src",     "lib",    "app",        "core",     "utils", "api",
                            "models",  "views",  "services",   "handlers", "store", "tests",
                            "scripts", "config", "components", "hooks"};
const char* const EXTS[] = {"py", "ts", "tsx", "rs", "go", "cpp", "hpp", "js", "json", "toml", "md"};

constexpr std::size_t TAIL_WORDS = 30000;

class Corpus {
public:
    explicit Corpus(std::uint64_t seed) : rng_(seed) {
        std::set<std::string> seen;
        for (const char* w : HEAD_WORDS) {
            if (seen.insert(w).second) words_.emplace_back(w);
        }
        while (words_.size() < std::size(HEAD_WORDS) + TAIL_WORDS) {
            std::string w;
            const int syllables = 2 + static_cast<int>(rng_() % 3);
            for (int i = 0; i < syllables; ++i) w += SYLLABLES[rng_() % std::size(SYLLABLES)];
            if (seen.insert(w).second) words_.push_back(w);
        }
        double total = 0.0;
        for (std::size_t rank = 1; rank <= words_.size(); ++rank) {
            total += 1.0 / std::pow(static_cast<double>(rank), 1.05);
            cumulative_.push_back(total);
        }
        for (double& c : cumulative_) c /= total;
        for (int i = 0; i < 3000; ++i) {
            std::string id = mid_word();
            const int parts = 1 + static_cast<int>(rng_() % 2);
            for (int p = 0; p < parts; ++p) id += "_" + mid_word();
            identifiers_.push_back(id);
        }
        for (int i = 0; i < 2000; ++i) {
            std::string p = DIRS[rng_() % std::size(DIRS)];
            if (rng_() % 2) p += std::string("/") + DIRS[rng_() % std::size(DIRS)];
            p += "/" + identifiers_[rng_() % identifiers_.size()] + "." + EXTS[rng_() % std::size(EXTS)];
            paths_.push_back(p);
        }
        for (int i = 0; i < 60; ++i) projects_.push_back("/home/dev/" + mid_word() + "-" + mid_word());
        for (const auto& w : words_) corpus_words_.insert(w);
        for (const char* d : DIRS) corpus_words_.insert(d);
        for (const char* e : EXTS) corpus_words_.insert(e);
        for (const char* w : {"home",    "dev",    "traceback", "most",  "recent", "last",     "at",
                              "fn",      "def",    "let",       "const", "self",   "true",     "false",
                              "session", "claude", "codex",     "pi",    "user",   "assistant"}) {
            corpus_words_.insert(w);
        }
    }

    std::string zipf_word() {
        const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng_);
        const auto it = std::lower_bound(cumulative_.begin(), cumulative_.end(), u);
        return words_[std::min<std::size_t>(it - cumulative_.begin(), words_.size() - 1)];
    }
    // A word of middling frequency: the vocabulary of identifiers and projects.
    std::string mid_word() { return words_[100 + rng_() % 2000]; }

    std::string sentence() {
        const int n = 5 + static_cast<int>(rng_() % 16);
        std::string s;
        for (int i = 0; i < n; ++i) {
            if (i) s += ' ';
            const auto roll = rng_() % 100;
            if (roll < 3) {
                s += "`" + identifiers_[rng_() % identifiers_.size()] + "`";
            } else if (roll < 5) {
                s += paths_[rng_() % paths_.size()];
            } else {
                std::string w = zipf_word();
                if (i == 0) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
                s += w;
            }
        }
        return s + (rng_() % 5 == 0 ? "?" : ".");
    }

    std::string text(bool assistant) {
        std::string t;
        const int sentences = assistant ? 2 + static_cast<int>(rng_() % 8) : 1 + static_cast<int>(rng_() % 3);
        for (int i = 0; i < sentences; ++i) {
            if (i) t += ' ';
            t += sentence();
        }
        const auto roll = rng_() % 100;
        if (assistant && roll < 20) {
            t += "\n\n```\n";
            const int lines = 3 + static_cast<int>(rng_() % 12);
            for (int i = 0; i < lines; ++i) {
                t += "    let " + identifiers_[rng_() % identifiers_.size()] + " = " +
                     identifiers_[rng_() % identifiers_.size()] + "(" + zipf_word() + ");\n";
            }
            t += "```";
        } else if (roll < 30) {
            t += "\n\nError: " + zipf_word() + " " + zipf_word() + " failed at " +
                 paths_[rng_() % paths_.size()] + ":" + std::to_string(1 + rng_() % 900);
        }
        return t;
    }

    std::vector<ThreadMessage> session(std::size_t index, const std::string& transcript_dir,
                                       std::int64_t& clock) {
        static const char* const SOURCES[] = {"claude", "claude", "claude", "codex", "codex", "pi"};
        const std::string source = SOURCES[rng_() % std::size(SOURCES)];
        char id[64];
        std::snprintf(id, sizeof id, "%08zx-%04x-4000-8000-%012llx", index,
                      static_cast<unsigned>(rng_() % 65536),
                      static_cast<unsigned long long>(rng_() % 0xFFFFFFFFFFFFull));
        const std::string cwd = projects_[rng_() % projects_.size()];
        const std::string path = transcript_dir + "/" + source + "/" + id + ".jsonl";
        const int count = 5 + static_cast<int>(rng_() % 91);
        std::vector<ThreadMessage> messages;
        std::string title;
        for (int i = 0; i < count; ++i) {
            clock += 5 + static_cast<std::int64_t>(rng_() % 600);
            const bool assistant = i % 2 == 1;
            ThreadMessage m;
            m.source = source;
            m.thread_id = id;
            m.message_id = std::string(id) + ":" + std::to_string(i + 1);
            m.path = path;
            m.line = i + 1;
            m.timestamp = iso(clock);
            m.role = assistant ? "assistant" : "user";
            m.cwd = cwd;
            m.text = text(assistant);
            if (i == 0) title = m.text.substr(0, std::min<std::size_t>(m.text.find('.'), 80));
            m.title = title;
            messages.push_back(std::move(m));
        }
        return messages;
    }

    static std::string iso(std::int64_t seconds) {
        const std::time_t t = static_cast<std::time_t>(seconds);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char buffer[40];
        std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
        return buffer;
    }

    bool is_word_or_prefix(const std::string& text) const {
        for (const auto& w : corpus_words_) {
            if (w.starts_with(text)) return true;
        }
        return false;
    }

    std::mt19937_64& rng() { return rng_; }
    const std::vector<std::string>& words() const { return words_; }
    const std::vector<std::string>& identifiers() const { return identifiers_; }
    const std::vector<std::string>& paths() const { return paths_; }

private:
    std::mt19937_64 rng_;
    std::vector<std::string> words_;
    std::vector<double> cumulative_;
    std::vector<std::string> identifiers_;
    std::vector<std::string> paths_;
    std::vector<std::string> projects_;
    std::unordered_set<std::string> corpus_words_;
};

void write_transcript(const std::vector<ThreadMessage>& messages) {
    std::filesystem::create_directories(std::filesystem::path(messages.front().path).parent_path());
    std::ofstream out(messages.front().path, std::ios::binary);
    for (const ThreadMessage& m : messages) {
        Json line = Json::object();
        line.set("type", Json::string(m.role));
        line.set("sessionId", Json::string(m.thread_id));
        line.set("uuid", Json::string(m.message_id));
        line.set("timestamp", Json::string(m.timestamp));
        line.set("cwd", Json::string(m.cwd));
        Json message = Json::object();
        message.set("role", Json::string(m.role));
        message.set("content", Json::string(m.text));
        line.set("message", std::move(message));
        out << wendlow::json::to_json_line(line) << '\n';
    }
}

// A misspelling that neither the index nor its prefix stage can find.
std::string misspell(Corpus& corpus, const std::string& word) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::string w = word;
        const std::size_t i = 1 + corpus.rng()() % (w.size() - 2);
        switch (corpus.rng()() % 3) {
            case 0:
                std::swap(w[i], w[i + 1]);
                break;
            case 1:
                w.erase(i, 1);
                break;
            default:
                w.insert(i, 1, w[i]);
                break;
        }
        if (w != word && !corpus.is_word_or_prefix(w)) return w;
    }
    return {};
}

Json queries_file(Corpus& corpus,
                  const std::vector<std::pair<std::string, std::vector<std::string>>>& phrases) {
    auto& rng = corpus.rng();
    const auto& words = corpus.words();
    auto add_case = [](Json& cases, const std::string& id, std::vector<std::string> queries) {
        Json c = Json::object();
        c.set("case_id", Json::string(id));
        Json list = Json::array();
        for (auto& q : queries) list.push(Json::string(std::move(q)));
        c.set("queries", std::move(list));
        cases.push(std::move(c));
    };
    Json cases = Json::array();
    std::vector<std::string> common, rare, paths, identifiers, misspelled;
    for (int i = 0; i < 40; ++i) {
        // Words among the 150 most frequent, alone or in pairs.
        std::string q = words[10 + rng() % 140];
        if (i % 2) q += " " + words[10 + rng() % 140];
        common.push_back(q);
    }
    for (int i = 0; i < 40; ++i) rare.push_back(words[words.size() - 1 - rng() % 20000]);
    for (int i = 0; i < 30; ++i) paths.push_back(corpus.paths()[rng() % corpus.paths().size()]);
    for (int i = 0; i < 30; ++i)
        identifiers.push_back(corpus.identifiers()[rng() % corpus.identifiers().size()]);
    while (misspelled.size() < 30) {
        const std::string& w = words[20 + rng() % 600];
        if (w.size() < 6 || w.find('_') != std::string::npos) continue;
        std::string m = misspell(corpus, w);
        if (m.empty()) continue;
        if (misspelled.size() % 3 == 2) {
            // Two misspelled words.
            const std::string& w2 = words[20 + rng() % 600];
            std::string m2 = w2.size() >= 6 ? misspell(corpus, w2) : std::string();
            if (m2.empty()) continue;
            m += " " + m2;
        }
        misspelled.push_back(m);
    }
    add_case(cases, "common words", common);
    add_case(cases, "rare words", rare);
    add_case(cases, "paths", paths);
    add_case(cases, "identifiers", identifiers);
    add_case(cases, "misspellings", misspelled);
    for (const auto& [target, queries] : phrases) {
        Json c = Json::object();
        c.set("case_id", Json::string("phrase " + target));
        const auto colon = target.find(':');
        Json t = Json::object();
        t.set("source", Json::string(target.substr(0, colon)));
        t.set("session_id", Json::string(target.substr(colon + 1)));
        c.set("targets", Json::array({t}));
        Json list = Json::array();
        for (const auto& q : queries) list.push(Json::string(q));
        c.set("queries", std::move(list));
        cases.push(std::move(c));
    }
    return cases;
}

// Three to five consecutive plain words of a message: a phrase someone
// remembers from the session.
std::string phrase_from(const std::string& text, std::mt19937_64& rng) {
    std::vector<std::string> words;
    std::string current;
    for (char c : text) {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            current += c;
        } else {
            if (!current.empty()) words.push_back(current);
            current.clear();
        }
    }
    if (words.size() < 6) return {};
    const std::size_t n = 3 + rng() % 3;
    const std::size_t start = rng() % (words.size() - n);
    std::string phrase;
    for (std::size_t i = 0; i < n; ++i) phrase += (i ? " " : "") + words[start + i];
    return phrase;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out_dir;
    std::string queries_path;
    std::size_t target_messages = 500000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--out")
            out_dir = argv[i + 1];
        else if (flag == "--messages")
            target_messages = std::stoul(argv[i + 1]);
        else if (flag == "--queries")
            queries_path = argv[i + 1];
    }
    if (out_dir.empty()) {
        std::cerr << "usage: search_corpus_gen --out DIR [--messages N] [--queries FILE]\n";
        return 2;
    }
    const std::string transcripts = out_dir + "/transcripts";
    const std::string db_path = out_dir + "/index.sqlite";
    std::filesystem::create_directories(out_dir);
    std::filesystem::remove_all(transcripts);
    std::filesystem::remove(db_path);

    Corpus corpus(20240601);
    wendlow::store::ThreadStore store(db_path);
    store.conn().exec("begin");
    std::vector<ThreadMessage> batch;
    std::vector<std::pair<std::string, std::vector<std::string>>> phrases;
    std::size_t total = 0;
    std::int64_t clock = 1735689600 - 400LL * 86400;  // about 400 days of history
    for (std::size_t s = 0; total < target_messages; ++s) {
        std::vector<ThreadMessage> session = corpus.session(s, transcripts, clock);
        write_transcript(session);
        if (s % 97 == 0 && phrases.size() < 60) {
            const auto& m = session[corpus.rng()() % session.size()];
            const std::string phrase = phrase_from(m.text, corpus.rng());
            if (!phrase.empty()) phrases.push_back({m.source + ":" + m.thread_id, {phrase}});
        }
        total += session.size();
        batch.insert(batch.end(), std::make_move_iterator(session.begin()),
                     std::make_move_iterator(session.end()));
        if (batch.size() >= 1000) {
            store.add_messages(batch, wendlow::store::Rebuild::No, wendlow::store::Commit::No);
            batch.clear();
        }
    }
    store.add_messages(batch, wendlow::store::Rebuild::No, wendlow::store::Commit::No);
    store.rebuild_fts();
    store.conn().exec("commit");
    std::cout << "messages: " << total << "\nindex: " << db_path << "\ntranscripts: " << transcripts << "\n";

    if (!queries_path.empty()) {
        std::ofstream q(queries_path);
        q << wendlow::json::to_json_line(queries_file(corpus, phrases)) << '\n';
        std::cout << "queries: " << queries_path << "\n";
    }
    return 0;
}
