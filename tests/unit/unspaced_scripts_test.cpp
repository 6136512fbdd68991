// Telling text of scripts written without spaces, cutting a query into runs
// of such characters, and marking them in a snippet.

#include "store/unspaced_scripts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/unspaced_search.hpp"

using wendlow::search::substring_snippet;
using wendlow::search::unspaced_runs;
using wendlow::store::has_unspaced_script;

// One such character anywhere in the text is enough. Accented Latin, Greek, Arabic and emoji do
// not count, so being non-ASCII alone must not decide it.
TEST(UnspacedScripts, TellsTextThatHoldsSuchCharacters) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},
        {"plain ascii words", false},
        {"café Straße ошибка λάθος خطأ", false},
        {"emoji 🎉 and ★", false},
        {"汉字", true},
        {"in English 然后中文", true},
        {"ひらがな", true},
        {"カタカナ", true},
        {"ｶﾀｶﾅ", true},
        {"한국어", true},
        {"ภาษาไทย", true},
        {"𠀀 (extension B)", true},
        {"\xE4\xB8", false},        // a cut lead of 中
        {"\xFF\xFE\x80 x", false},  // bytes that are no UTF-8
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(has_unspaced_script(text), expected) << text;
}

// Spaces, the full-width comma and Latin letters end a run and are dropped. Runs keep the order of
// the query, and one that comes again is listed once.
TEST(UnspacedScripts, QueryRunsAreTheRunsOfSuchCharactersAsTyped) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"plain words", {}},
        {"错误", {"错误"}},
        {"修复 错误", {"修复", "错误"}},
        {"你好，你是什么模型", {"你好", "你是什么模型"}},
        {"error错误code", {"错误"}},
        {"错误 错误", {"错误"}},
        {"ข้อผิดพลาด", {"ข้อผิดพลาด"}},
        {"サーバーのエラー", {"サーバーのエラー"}},
    };
    for (const auto& [query, expected] : cases) EXPECT_EQ(unspaced_runs(query), expected) << query;
}

// The width counts characters, not bytes, and takes in the match but not the brackets or dots: for
// width 9, three before, two matched and four after. Dots appear only on a side where text was cut
// off. Needles are marked wherever they stand, whatever their order in the list, and a text that
// holds none gives an empty snippet.
TEST(UnspacedScripts, SnippetMarksEveryOccurrenceAroundTheFirst) {
    struct Case {
        std::string text;
        std::vector<std::string> needles;
        std::size_t width;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"我们修复了错误", {"错误"}, 32, "我们修复了[错误]"},
        {"错误和错误", {"错误"}, 32, "[错误]和[错误]"},
        {"一二三四五六七八九十错误一二三四五六七八九十", {"错误"}, 9, "...八九十[错误]一二三四..."},
        {"修复 and 错误", {"错误", "修复"}, 32, "[修复] and [错误]"},
        {"no such word", {"错误"}, 32, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(substring_snippet(c.text, c.needles, c.width), c.expected) << c.text;
}
