// An exported HTML page opened in a real browser (headless Chromium): markup
// planted in a transcript is shown as text and none of it runs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "harness.hpp"

namespace {

using namespace wendlow::testing;
namespace fs = std::filesystem;

constexpr const char* CHROMIUM = "/usr/bin/chromium";

TEST(ExportInBrowser, PlantedScriptAndImageHandlersDoNotRun) {
    if (!fs::exists(CHROMIUM)) GTEST_SKIP() << "chromium is not installed";
    Sandbox box;
    const std::string db = box.path("index.sqlite");
    const std::string planted =
        "<script>document.title='pwned';window.planted=1</script>"
        "<img src=x onerror=\\\"document.title='pwned by img'\\\"> "
        "<a href='javascript:document.title=1'>link</a> </title><script>document.title='pwned2'</script>";
    box.write_file(
        "home/.claude/projects/p/s.jsonl",
        R"({"type": "user", "sessionId": "web-1", "cwd": "/w", "uuid": "u1", "timestamp": )"
        R"("2026-01-01T00:00:01Z", "message": {"role": "user", "content": "Safe title"}})"
        "\n"
        R"({"type": "user", "sessionId": "web-1", "cwd": "/w", "uuid": "u2", "timestamp": )"
        R"("2026-01-01T00:00:02Z", "message": {"role": "user", "content": ")" +
            planted +
            R"("}})"
            "\n"
            R"({"type": "user", "sessionId": "web-1", "cwd": "/w", "uuid": "u3", "timestamp": )"
            R"("2026-01-01T00:00:03Z", "message": {"role": "user", "content": [{"type": "tool_result", )"
            R"("tool_use_id": "t", "content": ")" +
            planted + R"("}]}})" + "\n");
    ASSERT_EQ(box.run({"--db", db, "refresh", "--home", box.home(), "--source", "claude"}).status, 0);
    const std::string page = box.path("web.html");
    ASSERT_EQ(box.run({"--db", db, "export", "web-1", "--format", "html", "-o", page}).status, 0);

    // The page's DOM after the browser ran what it would run.
    std::vector<std::string> args = {"--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + box.make_dir("chromium-profile"),
                                     "--virtual-time-budget=2000",
                                     "--dump-dom",
                                     "file://" + page};
    if (::geteuid() == 0) args.insert(args.begin(), "--no-sandbox");
    RunOptions options;
    options.env = {{"HOME", box.home()}};
    const RunResult browser = run_process(CHROMIUM, args, box.environment(), options);
    ASSERT_EQ(browser.status, 0) << browser.err;
    const std::string& dom = browser.out;
    EXPECT_NE(dom.find("<title>Safe title</title>"), std::string::npos) << dom.substr(0, 600);
    EXPECT_EQ(dom.find("pwned</title>"), std::string::npos);
    EXPECT_EQ(dom.find("<script"), std::string::npos);
    EXPECT_EQ(dom.find("<img"), std::string::npos);
    EXPECT_EQ(dom.find("<a "), std::string::npos);
    // The planted markup is there as text, in the typed message and in the tool result.
    const std::string shown = "&lt;script&gt;document.title='pwned';window.planted=1&lt;/script&gt;";
    const std::size_t first = dom.find(shown);
    ASSERT_NE(first, std::string::npos) << dom;
    EXPECT_NE(dom.find(shown, first + 1), std::string::npos);
    EXPECT_NE(dom.find("&lt;img src=x onerror=\"document.title='pwned by img'\"&gt;"), std::string::npos);
}

}  // namespace
