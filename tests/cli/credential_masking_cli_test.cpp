// Every credential form planted in a home, one session each, and looked at
// through every way text leaves the program: search as text and as JSON,
// brief as text and as JSON, and the tool server's search and brief. No
// secret may show in any of them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/credential_forms.hpp"
#include "harness.hpp"
#include "json/json.hpp"
#include "refresh_fixtures.hpp"

namespace {

using wendlow::testing::cat;
using wendlow::testing::RunResult;
using wendlow::testing::Sandbox;

// A text as it stands between the quotes of a JSON string.
std::string json_inner(const std::string& text) {
    const std::string quoted = wendlow::json::json_quote(text);
    return quoted.substr(1, quoted.size() - 2);
}

struct Planted {
    std::string word;  // a word only this session holds
    std::string session;
    std::string secret;
};

std::string mcp_call(int id, const std::string& tool, const std::string& arguments) {
    return R"({"jsonrpc": "2.0", "id": )" + std::to_string(id) +
           R"(, "method": "tools/call", "params": {"name": ")" + tool + R"(", "arguments": )" + arguments +
           "}}\n";
}

TEST(CredentialMasking, NoPlantedSecretShowsInAnyOutput) {
    Sandbox box;
    const std::string db = box.path("index.sqlite");
    std::vector<wendlow::testing::Form> forms = wendlow::testing::credential_forms();
    // A title is stored cut to 120 characters; a token that the cut breaks
    // must not show its start.
    const std::string long_jwt =
        cat({"eyJ", "hbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.",
             "eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9lIiwiaWF0IjoxNTE2MjM5MDIyfQ", ".",
             "SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c"});
    forms.push_back(
        {"jwt", "please decode this one for me " + long_jwt, "", "hbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9"});

    std::vector<Planted> planted;
    for (std::size_t i = 0; i < forms.size(); ++i) {
        const std::string word = "zqf" + std::to_string(i) + "x";
        const std::string session = "cred-" + std::to_string(i);
        wendlow::testing::write_claude_session(box, "-work-c/" + session + ".jsonl", session,
                                               {json_inner(word + " " + forms[i].text)});
        planted.push_back({word, session, forms[i].secret});
    }
    const RunResult refreshed = box.run({"--db", db, "refresh", "--home", box.home()});
    ASSERT_EQ(refreshed.status, 0) << refreshed.err;

    const std::string marker(wendlow::present::REDACTION);
    std::string mcp_input =
        R"({"jsonrpc": "2.0", "id": 0, "method": "initialize", "params": {"protocolVersion": "2025-06-18", )"
        R"("capabilities": {}, "clientInfo": {"name": "test", "version": "1"}}})"
        "\n";
    int id = 0;
    for (const Planted& p : planted) {
        SCOPED_TRACE(p.session + " " + p.secret);
        const std::vector<std::vector<std::string>> runs = {
            {"search", p.word, "--no-bootstrap"},
            {"search", p.word, "--no-bootstrap", "--json"},
            {"brief", "claude:" + p.session},
            {"brief", "--json", "claude:" + p.session},
        };
        for (std::vector<std::string> args : runs) {
            args.insert(args.begin(), {"--db", db});
            const RunResult r = box.run(args);
            EXPECT_EQ(r.status, 0) << args[2] << ": " << r.err;
            EXPECT_NE(r.out.find(marker), std::string::npos) << args[2] << ": " << r.out;
            EXPECT_EQ(r.out.find(p.secret), std::string::npos) << args[2] << ": " << r.out;
        }
        // The JSON search result names the session and masks its title.
        const RunResult json = box.run({"--db", db, "search", p.word, "--no-bootstrap", "--json"});
        const auto lines = wendlow::testing::lines(json.out);
        ASSERT_EQ(lines.size(), 1u) << json.out;
        const wendlow::json::Json result = wendlow::json::parse_json(lines[0]);
        EXPECT_EQ(result.find("title")->text.find(p.secret), std::string::npos);
        mcp_input += mcp_call(++id, "search", R"({"query": ")" + p.word + R"("})");
        mcp_input += mcp_call(++id, "brief", R"({"result_id": "claude:)" + p.session + R"("})");
    }

    wendlow::testing::RunOptions options;
    options.stdin_text = mcp_input;
    const RunResult served =
        wendlow::testing::run_process(WENDLOW_MCP_BINARY, {"--db", db}, box.environment(), options);
    const auto replies = wendlow::testing::lines(served.out);
    ASSERT_EQ(replies.size(), static_cast<std::size_t>(id + 1)) << served.err;
    for (std::size_t i = 1; i < replies.size(); ++i) {
        const wendlow::json::Json reply = wendlow::json::parse_json(replies[i]);
        const wendlow::json::Json* result = reply.find("result");
        ASSERT_NE(result, nullptr) << replies[i];
        EXPECT_FALSE(result->find("isError")->boolean) << replies[i];
        const Planted& p = planted[(i - 1) / 2];
        EXPECT_EQ(replies[i].find(p.secret), std::string::npos) << replies[i];
        EXPECT_NE(replies[i].find(marker), std::string::npos) << replies[i];
    }
}

}  // namespace
