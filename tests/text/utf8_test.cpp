// Well-formed UTF-8, character reading, and GBK made UTF-8.
#include "text/utf8.h"

#include <gtest/gtest.h>

#include "text/gbk_literal.h"

namespace torvessa {
namespace {

TEST(Utf8, ValidityFollowsTheTableOfWellFormedSequences) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\xE4\xB8\xAD\xE6\x96\x87", true},  // 中文
        {"\xF0\x9F\x98\x80", true},          // an emoji, four bytes
        {"\xED\x9F\xBF", true},              // U+D7FF, just before the surrogates
        {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
        {"\xC0\xAF", false},                 // overlong "/"
        {"\xE0\x80\xAF", false},             // overlong "/" in three bytes
        {"\xED\xA0\x80", false},             // a surrogate
        {"\xF4\x90\x80\x80", false},         // past U+10FFFF
        {"\xE4\xB8", false},                 // cut short
        {"\x80", false},                     // a continuation byte alone
        {"\xD6\xD0\xCE\xC4", false},         // 中文 in GBK
        {"\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, ReadsCharactersAndTheirCodePoints) {
    const std::string text = "a\xE4\xB8\xAD\xF0\x9F\x98\x80\xFF";
    EXPECT_EQ(ReadUtf8Character(text, 0).codePoint, U'a');
    EXPECT_EQ(ReadUtf8Character(text, 1).length, 3u);
    EXPECT_EQ(ReadUtf8Character(text, 1).codePoint, U'\u4E2D');
    EXPECT_EQ(ReadUtf8Character(text, 4).codePoint, U'\U0001F600');
    EXPECT_EQ(ReadUtf8Character(text, 8).length, 0u);
    EXPECT_EQ(ReadUtf8Character(text, 9).length, 0u);  // past the end
}

TEST(Utf8, GbkBecomesUtf8ZeroBytesIncluded) {
    EXPECT_EQ(GbkToUtf8(Gbk("中文 report.zip")), "\xE4\xB8\xAD\xE6\x96\x87 report.zip");
    EXPECT_EQ(GbkToUtf8(std::string("a\0\xD6\xD0", 4)), std::string("a\0\xE4\xB8\xAD", 5));
    EXPECT_EQ(GbkToUtf8(""), "");
}

}  // namespace
}  // namespace torvessa
