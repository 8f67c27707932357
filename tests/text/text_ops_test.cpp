// Searching, cutting, replacing, trimming, splitting and folding of GBK texts.
#include "text/text_ops.h"

#include <gtest/gtest.h>

#include "text/gbk_literal.h"

namespace torvessa {
namespace {

const Text kZhong = Gbk("中");  // D6 D0

TEST(TextOpsCut, LeftRightMiddleAndBlank) {
    EXPECT_EQ(TextLeft("abc", 5), "abc");
    EXPECT_EQ(TextLeft("abc", 2), "ab");
    EXPECT_EQ(TextLeft("abc", -1), "");
    EXPECT_EQ(TextRight("abc", 0), "");
    EXPECT_EQ(TextRight("abc", 2), "bc");
    EXPECT_EQ(TextRight("abc", 99), "abc");
    EXPECT_EQ(TextMiddle("abcdef", 5, 10), "ef");
    EXPECT_EQ(TextMiddle("abc", 4, 1), "");
    EXPECT_EQ(TextMiddle("abc", 0, 2), "");
    EXPECT_EQ(TextMiddle("abc", 2, 0), "");
    EXPECT_EQ(TextMiddle("abc", 2, INT64_MAX), "bc");
    EXPECT_EQ(BlankText(0), "");
    EXPECT_EQ(BlankText(-5), "");
    EXPECT_EQ(BlankText(3), "   ");
    // Plain byte counts may split a two-byte character.
    EXPECT_EQ(TextLeft(kZhong, 1), "\xD6");
    EXPECT_EQ(TextLength(kZhong + "a"), 3);
}

struct FindCase {
    Text text;
    Text needle;
    std::optional<Count> start;
    bool ignoreCase;
    Count expected;
};

TEST(TextOpsFind, Table) {
    const FindCase cases[] = {
        {"abcabc", "c", 4, false, 6},
        {"abc", "", 2, false, 1},
        {"abc", "", 4, false, -1},
        {"", "", std::nullopt, false, -1},
        {"abc", "x", 0, false, -1},
        {"abc", "a", -7, false, 1},
        {"ABC", "abc", std::nullopt, true, 1},
        {"ABC", "abc", std::nullopt, false, -1},
        {"xxABCab", "aB", 4, true, 6},
        {"xxABCab", "aB", 3, true, 3},
        {"abc", "abcd", std::nullopt, false, -1},
        {"abc", "c", 99, false, -1},
        // A one-byte needle never matches the second byte of a two-byte character.
        {kZhong + "A", "\xD0", std::nullopt, false, -1},
        {kZhong + "A", "A", std::nullopt, false, 3},
        // The stepping starts afresh at the origin, even inside a character.
        {kZhong + "A", "\xD0", 2, false, 2},
        // A trail byte that looks like a backslash is not one.
        {"\x95\\u", "\\u", std::nullopt, false, -1},
        {"\x95\x95\\u", "\\u", std::nullopt, false, 3},
        // A lone lead byte at the end ends the search.
        {"ab\xB0", "\xB0", std::nullopt, false, -1},
        {kZhong + kZhong, kZhong, 2, false, -1},
        {"a" + kZhong + kZhong, kZhong, 2, false, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindText(c.text, c.needle, c.start, c.ignoreCase), c.expected)
            << "text=" << c.text << " needle=" << c.needle;
    }
}

TEST(TextOpsFind, LongRunsOfTwoByteCharactersKeepTheirAlignment) {
    Text text;
    for (int i = 0; i < 5000; ++i) text += "\xB0\xA1";  // many "啊"
    text += "\xA1\xB0";
    // "A1 A1" occurs at every odd offset inside the run but only the last pair is a character.
    EXPECT_EQ(FindText(text, "\xA1\xB0"), 10001);
    EXPECT_EQ(FindText(text, "\xA1\xB0", std::nullopt, true), 10001);
    EXPECT_EQ(FindText(text, "\xA1\xA1"), -1);
}

struct ReplaceCase {
    Text text, needle, replacement;
    std::optional<Count> start, times;
    bool caseSensitive;
    Text expected;
};

TEST(TextOpsReplace, Table) {
    const ReplaceCase cases[] = {
        {"aabb", "ab", "", std::nullopt, std::nullopt, true, "ab"},
        {"aaa", "aa", "", std::nullopt, std::nullopt, true, "a"},
        {"abAB", "ab", "", std::nullopt, std::nullopt, true, "AB"},
        {"abAB", "ab", "x", std::nullopt, std::nullopt, false, "xx"},
        {"a.a.a", ".", "--", std::nullopt, std::nullopt, true, "a--a--a"},
        {"aaaa", "a", "b", 2, 2, true, "abba"},
        {"aaaa", "a", "b", -3, 1, true, "baaa"},
        {"abc", "a", "x", 4, std::nullopt, true, "abc"},
        {"abc", "a", "x", std::nullopt, 0, true, "abc"},
        {"abc", "", "x", std::nullopt, std::nullopt, true, "abc"},
        {"", "a", "x", std::nullopt, std::nullopt, true, ""},
        // Inserted text is never rescanned.
        {"ab", "a", "aa", std::nullopt, std::nullopt, true, "aab"},
        // A backslash that is the trail byte of a character stays.
        {"\x95\\\\x", "\\", "", std::nullopt, std::nullopt, true, "\x95\\x"},
        // After a match the scan starts afresh, even in the middle of what was a character.
        {"x\xB0\xB0\xB0\xB0", "x\xB0", "", std::nullopt, std::nullopt, true, "\xB0\xB0\xB0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            ReplaceSubtext(c.text, c.needle, c.replacement, c.start, c.times, c.caseSensitive),
            c.expected)
            << c.text << " / " << c.needle;
    }
}

TEST(TextOpsReplace, RangeCutsAndInserts) {
    EXPECT_EQ(ReplaceRange("abcdef", 1, 3), "def");
    EXPECT_EQ(ReplaceRange("abcdef", 3, 99, "X"), "abX");
    EXPECT_EQ(ReplaceRange("abc", -5, 1), "bc");
    EXPECT_EQ(ReplaceRange("abc", 9, 1, "X"), "abcX");
    EXPECT_EQ(ReplaceRange("abc", 2, 0, "X"), "aXbc");
}

TEST(TextOpsTrim, SpacesAreAsciiAndIdeographicOnly) {
    const Text ideo = "\xA1\xA1";
    EXPECT_EQ(TrimBoth(" \tx" + ideo + " "), "\tx");
    EXPECT_EQ(TrimBoth(ideo + " a b " + ideo), "a b");
    EXPECT_EQ(TrimEnd("  a  "), "  a");
    EXPECT_EQ(TrimEnd("a\r\n"), "a\r\n");
    EXPECT_EQ(TrimBoth("   "), "");
    // The A1 that ends "啊" (B0 A1) and starts the next character is no ideographic space.
    EXPECT_EQ(TrimEnd("\xB0\xA1\xA1\xB0"), "\xB0\xA1\xA1\xB0");
    // A lone lead byte at the end goes with the trailing spaces.
    EXPECT_EQ(TrimEnd("ab \xB0"), "ab");
    EXPECT_EQ(TrimBoth("\xB0"), "");
}

TEST(TextOpsFold, CaseAndWidth) {
    EXPECT_EQ(ToLowerCase("AbC" + kZhong + "Z"), "abc" + kZhong + "z");
    // The trail byte 0x41 ("A") of a two-byte character is never folded.
    EXPECT_EQ(ToLowerCase("\x81\x41Q"), "\x81\x41q");
    EXPECT_EQ(ToUpperCase("\x81\x61q"), "\x81\x61Q");
    EXPECT_EQ(ToHalfWidth(Gbk("１２３Ａ￥")), "123A$");
    EXPECT_EQ(ToHalfWidth(Gbk("　～☆★中")), " ~**" + kZhong);
    EXPECT_EQ(ToHalfWidth("ab\xA3"), "ab");
    EXPECT_EQ(ToHalfWidth("\xA3\x40"), "\xA3\x40");
}

TEST(TextOpsSplit, MembersAndLimits) {
    const std::vector<std::pair<Text, TextList>> cases = {
        {"a|b|c", {"a", "b", "c"}},
        {"a||b", {"a", "", "b"}},
        {"|a", {"", "a"}},
        {"a|b|", {"a", "b"}},
        {"|", {""}},
        {"", {}},
        {"x|", {"x"}},
        {Gbk("1.0|dir|file|a b c d"), {"1.0", "dir", "file", "a b c d"}},
        // 0x7C ("|") as a trail byte is no separator.
        {"\x81|a|b", {"\x81|a", "b"}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(SplitText(text, "|"), expected) << text;

    EXPECT_EQ(SplitText("a,b"), (TextList{"a", "b"}));
    EXPECT_EQ(SplitText("a,b,c,d", ",", 2), (TextList{"a", "b"}));
    EXPECT_EQ(SplitText("a,b", ",", 0), TextList{});
    EXPECT_EQ(SplitText("a,b", ",", -1), TextList{});
    EXPECT_EQ(SplitText("a,b", ""), TextList{"a,b"});
    EXPECT_EQ(SplitText("a<>b<>", "<>"), (TextList{"a", "b"}));
}

TEST(TextOpsCompare, CaseSwitchMeansCaseSensitive) {
    EXPECT_EQ(CompareText("ABC", "abc", false), 0);
    EXPECT_NE(CompareText("ABC", "abc", true), 0);
    EXPECT_EQ(CompareText("", "", true), 0);
    EXPECT_NE(CompareText("ab", "abc", false), 0);
    EXPECT_NE(CompareText("\x81\x41", "\x81\x61", false), 0);
}

// The named values read the same in every routine, while the routines' bools do not: FindText's
// true ignores case where ReplaceSubtext's and CompareText's compare exactly.
TEST(TextOpsCompare, NamedCaseValuesKeepTheirSenseInEveryRoutine) {
    EXPECT_EQ(FindText("xABC", "abc", std::nullopt, Case::Ignore), 2);
    EXPECT_EQ(FindText("xABC", "abc", std::nullopt, Case::Sensitive), -1);
    EXPECT_EQ(ReplaceSubtext("xABCabc", "abc", "-", std::nullopt, std::nullopt, Case::Ignore),
              "x--");
    EXPECT_EQ(ReplaceSubtext("xABCabc", "abc", "-", std::nullopt, std::nullopt, Case::Sensitive),
              "xABC-");
    EXPECT_EQ(CompareText("ABC", "abc", Case::Ignore), 0);
    EXPECT_NE(CompareText("ABC", "abc", Case::Sensitive), 0);
}

TEST(TextOpsCompare, PrefixFoldsAsciiLettersAsCompareTextDoes) {
    struct PrefixCase {
        Text text;
        Text prefix;
        bool expected;
    };
    const PrefixCase cases[] = {
        {"HTTPS://host/", "https://", true},
        {"hTtP://x", "http://", true},
        {"http:/", "http://", false},  // shorter than the prefix
        {"https://x", "http://", false},
        {"abc", "", true},
        {"", "", true},
        {"@bc", "`bc", false},  // 0x40 and 0x60 differ in the case bit but are no letters
        {"[x", "{x", false},
        {kZhong + "A/", kZhong + "a", true},
        {"\x81\x41", "\x81\x61", false},  // a trail byte is no letter, whatever it looks like
        {"\x81\x41", "\x81", true},
        {"Content-Length: 5", "content-length:", true},
    };
    for (const PrefixCase& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.prefix);
        EXPECT_EQ(StartsWithIgnoringCase(c.text, c.prefix), c.expected);
        // The callers used to spell the test this way.
        EXPECT_EQ(CompareText(TextLeft(c.text, TextLength(c.prefix)), c.prefix, false) == 0,
                  c.expected);
    }
}

TEST(TextOpsCut, UpToZeroEndsAtTheFirstZeroByte) {
    EXPECT_EQ(UpToZero(std::string_view("ab\0cd\0", 6)), "ab");
    EXPECT_EQ(UpToZero(std::string_view("\0x", 2)), "");
    EXPECT_EQ(UpToZero("abc"), "abc");
    EXPECT_EQ(UpToZero(std::string_view()), "");
    EXPECT_EQ(UpToZero(std::string_view(kZhong + "\0")), kZhong);
}

// Names in settings and headers: ASCII letters fold, every other byte must match exactly.
TEST(TextOpsNames, EqualityIgnoringAsciiCaseAndTrimming) {
    EXPECT_TRUE(EqualsIgnoringAsciiCase("FileName*", "filename*"));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("filename", "filename*"));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("\xC3\xA9", "\xC3\x89"));
    EXPECT_EQ(TrimBlanks(" \t utf-8 \t"), "utf-8");
    EXPECT_EQ(TrimBlanks(" \t "), "");
    EXPECT_EQ(TrimBlanks("\r\n200 \n", " \t\r\n"), "200");
    EXPECT_EQ(TrimBlanks("\r200"), "\r200");
}

}  // namespace
}  // namespace torvessa
