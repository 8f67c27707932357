// Field cutting, substring deletion, \u escapes and radix conversion.
#include "text/extract.h"

#include <gtest/gtest.h>

#include <random>

#include "text/gbk_literal.h"
#include "text/numbers.h"
#include "text/text_ops.h"

namespace torvessa {
namespace {

TEST(ExtractTextBetween, Table) {
    const struct {
        Text text, start, end, expected;
    } cases[] = {
        {"a[b]d[e]", "[", "]", "b"},
        {"]a[b]", "[", "]", "b"},
        {"abc", "x", "c", ""},
        {"a[bc", "[", "]", ""},
        {"abd", "d", "x", ""},
        {"abd", "", "d", "ab"},
        {"abd", "a", "", ""},
        {"X<A>y</a>", "<a>", "</a>", ""},
        {"aXa", "a", "a", "X"},
        {"a[]b", "[", "]", ""},
        {"", "", "", ""},
        {Gbk("配3【1.0|x】"), Gbk("配3【"), Gbk("】"), "1.0|x"},
        {"Host: x\r\nUser-Agent: ua/1\r\nA: b", "User-Agent: ", "\r\n", "ua/1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextBetween(c.text, c.start, c.end), c.expected) << c.text;
    }
}

TEST(ExtractRemoveAllOf, DeletesInTurnWithExactComparison) {
    EXPECT_EQ(RemoveAllOf("aabb", "ab"), "ab");
    EXPECT_EQ(RemoveAllOf("aaa", "aa"), "a");
    EXPECT_EQ(RemoveAllOf("abAB", "ab"), "AB");
    EXPECT_EQ(RemoveAllOf("abd", "b", "ad"), "");
    EXPECT_EQ(RemoveAllOf("abc", ""), "abc");
    EXPECT_EQ(RemoveAllOf("a1b2c3", "1", "2", "3", "", "", "", "", "", "", "c"), "ab");
    // 0x5C as the trail byte of a character is not a backslash.
    const Text slashTrail = "\x95\x5C";
    EXPECT_EQ(RemoveAllOf("{\\\"a\\/b" + slashTrail + "\\}", "\\"), "{\"a/b" + slashTrail + "}");
}

TEST(ExtractUnescapeUnicode, Table) {
    const Text zh = Gbk("中");
    const struct {
        Text text, expected;
    } cases[] = {
        {"\\u4e2d\\u6587", Gbk("中文")},
        {"\\U4E2D", zh},
        {"a\\u0041", "aA"},
        {"[\\u0020][\\u3000][\\u0000][\\u00zz][\\ud83d\\ude00][\\u4e", "[][][][][]["},
        {"\\u005cu0041", "\\u0041"},
        {"\\u005cu0041\\u0041", "AA"},
        {"\\u4E2D\\u4e2d", zh + zh},
        {"no escapes", "no escapes"},
        {"", ""},
        {"\\u", ""},
        {"a\\u4", "a"},
        // A short escape at the end is looked for everywhere once the others are done.
        {"x\\u4eQQ\\u4e", "x"},
        {"x\\u4e2d\\u4e", "x" + zh},
        {"\\u005cu4e\\u4e", ""},
        // Deleting an escape can complete another one, which a later step then decodes.
        {"\\\\u0000u0041\\u0041", "AA"},
        {"\\\\u0000u0041", "\\u0041"},
        // An escape inside a two-byte character's trail is not an escape.
        {"\x95\\u0041", "\x95\\u0041"},
        // Characters that GBK lacks vanish; the euro sign's one byte keeps the blank after it.
        {"a\\u20acb\\u0e01c", "a\x80 bc"},
        {"\\u6587\\u4E2D\\u00e9", Gbk("文中é")},
    };
    for (const auto& c : cases) EXPECT_EQ(UnescapeUnicode(c.text), c.expected) << c.text;
}

TEST(ExtractUnescapeUnicode, ManyEscapesDecodeLikeOneByOne) {
    const Text wen = Gbk("文");
    Text text;
    Text expected;
    for (int i = 0; i < 20000; ++i) {
        text += "n\\u6587\\u0041,";
        expected.append("n").append(wen).append("A,");
    }
    EXPECT_EQ(UnescapeUnicode(text), expected);
}

// The escapes found in the input, each replaced everywhere in the working text in turn, exactly
// as the decoding is defined; the routine under test takes a single pass when that is the same.
Text UnescapeOneByOne(const Text& text) {
    Text result = text;
    for (Count a = FindText(text, "\\u", 1, true); a != -1;
         a = FindText(text, "\\u", a + 1, true)) {
        const Text raw = TextMiddle(text, a, 6);
        Text hex = TextRight(raw, 4);
        const Text decoded = CodeUnitToText(TextToInt(ConvertRadix(hex, 16, 10)));
        result = ReplaceSubtext(result, raw, decoded, std::nullopt, std::nullopt, false);
    }
    return result;
}

TEST(ExtractUnescapeUnicode, AgreesWithOneByOneOnRandomTexts) {
    const char alphabet[] = {'\\', '\\', 'u', 'U', '0', '0', '4',    'e',    '2',
                             'd',  '5',  'c', 'A', 'x', ' ', '\xB0', '\xA1', '\x95'};
    std::mt19937 random(12345);
    for (int round = 0; round < 20000; ++round) {
        Text text;
        const int length = static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i) text += alphabet[random() % sizeof alphabet];
        if (random() % 2) text += "\\u" + std::string(1, "04e2"[random() % 4]) + "041";
        ASSERT_EQ(UnescapeUnicode(text), UnescapeOneByOne(text)) << text;
    }
}

TEST(ExtractConvertRadix, Table) {
    const struct {
        Text digits;
        int from, to;
        const char* result;
        Text normalised;
    } cases[] = {
        {"4e2d", 16, 10, "20013", "4E2D"},
        {"ff", 16, 2, "11111111", "FF"},
        {"0010", 2, 10, "2", "0010"},
        {"ab", 16, 16, "AB", "AB"},
        {Gbk("ＦＦ"), 16, 10, "255", "FF"},
        {"", 16, 10, "0", ""},
        {"", 16, 16, "", ""},
        {"0", 10, 36, "0", "0"},
        {"zz", 36, 10, "1295", "ZZ"},
        {"1g", 16, 10, "参数错误-1G不是一个有效的一十六进制数！", "1G"},
        {"12", 2, 10, "参数错误-12不是一个有效的二进制数！", "12"},
        {"-1", 10, 16, "参数错误--1不是一个有效的一十进制数！", "-1"},
        {"1 ", 36, 10, "参数错误-1 不是一个有效的三十六进制数！", "1 "},
        {"7", 1, 10, "参数错误-进制只能在2-36之间", "7"},
        {"7", 10, 37, "参数错误-进制只能在2-36之间", "7"},
        {"ffffffffffffffffffffffffffffffffffffffff", 16, 10,
         "1461501637330902918203684832716283019655932542975",
         "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
    };
    for (const auto& c : cases) {
        Text digits = c.digits;
        EXPECT_EQ(ConvertRadix(digits, c.from, c.to), Gbk(c.result)) << c.digits;
        EXPECT_EQ(digits, c.normalised) << c.digits;
    }
    // A two-byte character fails on its first byte, and the message carries it whole.
    Text chinese = Gbk("中");
    EXPECT_EQ(ConvertRadix(chinese, 16, 10), Gbk("参数错误-中不是一个有效的一十六进制数！"));
}

TEST(ExtractDecodeJsonEscapes, EachEscapeOnceLeftToRight) {
    const std::pair<Text, Text> cases[] = {
        {"a\\\\user", "a\\user"},
        {"\\\"q\\\" \\/", "\"q\" /"},
        {"\\u4e2d\\u6587", Gbk("中文")},
        {"\\ud83d\\ude00|\\ud83d|\\ude00", "?|?|?"},
        {"\\u0041\\u0000\\u0009\\n\\r\\t", "A    "},
        // A two-byte character whose trail byte is 0x5C, the byte of a backslash.
        {"\x81\\u0041", "\x81\\u0041"},
        // Not escapes JSON knows: the backslash goes, the rest stays.
        {"\\x\\u12\\", "xu12\\"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(DecodeJsonEscapes(in), out) << in;
}

TEST(ExtractCodeUnitToText, Table) {
    const std::pair<int, Text> cases[] = {
        {65, "A"},
        {20013, Gbk("中")},
        {32, ""},
        {12288, ""},
        {0, ""},
        {0x20041, "A"},
        {0xD83D, ""},
        {0xDE00, ""},
        {0x0E01, ""},
        {-65536 + 65, "A"},
        {0xFF01, Gbk("！")},
        // The euro sign's form is the single byte 0x80, which keeps the buffer's blank after it.
        {0x20AC, "\x80 "},
    };
    for (const auto& [unit, text] : cases) EXPECT_EQ(CodeUnitToText(unit), text) << unit;
}

}  // namespace
}  // namespace torvessa
