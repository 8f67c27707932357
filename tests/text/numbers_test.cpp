// The number rules: real to text, rounding, the text readers and Chinese money amounts.
#include "text/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "text/gbk_literal.h"

namespace torvessa {
namespace {

// Values keep 13 significant digits and drop trailing zeros. They are written plainly while the
// rounded value lies from 1e-4 up to below 1e13, and otherwise with a signed exponent of at least
// three digits. 9999999999999.5 rounds to 1e13, so it switches to the exponent form.
TEST(NumbersRealToText, Table) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {0.1, "0.1"},
        {12.5, "12.5"},
        {1234.5678, "1234.5678"},
        {3.0, "3"},
        {1.0 / 3, "0.3333333333333"},
        {2.0 / 3, "0.6666666666667"},
        {123456789.123456789, "123456789.1235"},
        {0.0001, "0.0001"},
        {0.00001, "1e-005"},
        {1e13, "1e+013"},
        {9999999999999, "9999999999999"},
        {9999999999999.5, "1e+013"},
        {1e20, "1e+020"},
        {1e100, "1e+100"},
        {1.5e-300, "1.5e-300"},
        {-2.5, "-2.5"},
        {1048838144.0 / 1048576, "1000.25"},
        {1234567890123.4, "1234567890123"},
        {0.000123456789012345, "0.0001234567890123"},
        {12345678901234567890.0, "1.234567890123e+019"},
        {std::numeric_limits<double>::max(), "1.797693134862e+308"},
        {std::numeric_limits<double>::denorm_min(), "4.940656458412e-324"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(RealToText(value), text) << value;
}

// Negative place counts round to the left of the point: 1234.5 at -2 gives 1200, and 1250 gives
// 1300. 2.675 and 1.005 are stored just below their halves, so a plain scale-and-round would give
// 2.67 and 1.00; these rows expect 2.68 and 1.01.
TEST(NumbersRoundReal, HalvesGoAwayFromZeroWithTheNudge) {
    const struct {
        double value;
        int places;
        double expected;
    } cases[] = {
        {2.675, 2, 2.68},   {1.005, 2, 1.01}, {0.285, 2, 0.29},   {12.345, 2, 12.35},
        {2.5, 0, 3},        {-2.5, 0, -3},    {1234.5, -2, 1200}, {1250, -2, 1300},
        {1.0005, 3, 1.001}, {2.4999, 0, 2},   {-1.005, 2, -1.01}, {7, 0, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoundReal(c.value, c.places), c.expected) << c.value << " " << c.places;
    }
    EXPECT_EQ(RoundReal(2.5), 3);
    // -0.001 rounds to a zero that keeps its sign, and RealToText shows that sign as "-0".
    const double negativeZero = RoundReal(-0.001, 2);
    EXPECT_EQ(negativeZero, 0);
    EXPECT_TRUE(std::signbit(negativeZero));
    EXPECT_EQ(RealToText(negativeZero), "-0");
    EXPECT_TRUE(std::isnan(RoundReal(std::nan(""), 2)));
    // Extreme place counts overflow the power of ten in double arithmetic, as the rule says,
    // without overflowing the place count itself.
    EXPECT_TRUE(std::isnan(RoundReal(1234.5, INT32_MIN)));
    EXPECT_TRUE(std::isnan(RoundReal(1234.5, INT32_MAX)));
    EXPECT_EQ(RoundReal(1234.5, -300), 0);
    EXPECT_TRUE(std::isinf(RoundReal(INFINITY, 2)));
    // TextToFloat reads into single precision, so the widened value is not exactly 12.34595966339,
    // yet it still rounds to 12.35.
    EXPECT_EQ(RealToText(RoundReal(TextToFloat("12.34595966339"), 2)), "12.35");
}

// The elapsed-time display counts in tenths through text and a single.
TEST(NumbersRoundReal, CountingTenthsThroughTextStaysExactUpTo16384) {
    Text shown = "0";
    // Each step reads the text back as a single, widens it, adds a tenth and rounds to three
    // places. Below 16384 half a single's spacing is under 0.0005, so the rounding recovers each
    // tenth exactly; 163842 tenths is 16384.2.
    for (int tenths = 1; tenths <= 163842; ++tenths) {
        shown = RealToText(RoundReal(static_cast<double>(TextToFloat(shown)) + 0.1, 3));
        const Text expected =
            std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "");
        ASSERT_EQ(shown, expected) << tenths;
    }
    EXPECT_EQ(shown, "16384.2");
    // At 16384 the spacing grows to 2^-9: 16384.2 reads back as about 16384.19922, and adding 0.1
    // rounds to 16384.299.
    shown = RealToText(RoundReal(static_cast<double>(TextToFloat(shown)) + 0.1, 3));
    EXPECT_EQ(shown, "16384.299");
    shown = RealToText(RoundReal(static_cast<double>(TextToFloat(shown)) + 0.1, 3));
    EXPECT_EQ(shown, "16384.399");
}

// Leading C whitespace is skipped, one sign must touch the digits, and reading stops at the first
// non-digit; full-width forms fold to ASCII. Overflow wraps instead of clamping: 2^63 gives
// INT64_MIN and 2^64+1 gives 1.
TEST(NumbersReaders, IntegersWrapAndFoldFullWidth) {
    const std::pair<Text, std::int64_t> cases64[] = {
        {"1234.57", 1234},
        {"  -12abc", -12},
        {Gbk("４２"), 42},
        {"abc", 0},
        {"", 0},
        {"+7", 7},
        {"\t\n\v\f\r 5", 5},
        {"- 5", 0},
        {"9223372036854775808", INT64_MIN},
        {"18446744073709551617", 1},
    };
    for (const auto& [text, value] : cases64) EXPECT_EQ(TextToInt64(text), value) << text;
    // TextToInt keeps the low 32 bits: 2^32+1 gives 1, and 2^31 gives INT32_MIN.
    EXPECT_EQ(TextToInt("4294967297"), 1);
    EXPECT_EQ(TextToInt("2147483648"), INT32_MIN);
    EXPECT_EQ(TextToInt(Gbk("１２")), 12);
    EXPECT_EQ(TextToInt(Gbk("　－３")), -3);
}

// The longest decimal prefix is read, with d or D accepted as the exponent letter. An exponent
// without digits is left out, and "0x1A" stops after its 0.
TEST(NumbersReaders, RealsTakeTheLongestNumberPrefix) {
    const std::pair<Text, double> cases[] = {
        {"12.5MB", 12.5},     {".5", 0.5}, {"1e3", 1000}, {"1d3", 1000},
        {"1D-2", 0.01},       {"0x1A", 0}, {"", 0},       {".", 0},
        {"-.5", -0.5},        {"1e", 1},   {"1e+", 1},    {"  +2.5e1x", 25},
        {Gbk("１．５"), 1.5}, {"abc", 0},  {"7.", 7},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(TextToReal(text), value) << text;
    EXPECT_TRUE(std::isinf(TextToReal("1e999")));
    EXPECT_EQ(TextToReal("1e-999"), 0);
    EXPECT_EQ(static_cast<double>(TextToFloat("0.1")), static_cast<double>(0.1f));
    EXPECT_NE(static_cast<double>(TextToFloat("0.1")), 0.1);
}

// The value is truncated toward zero, then the low 32 bits are kept: 3221225472 is 0xC0000000, or
// -1073741824 signed, and 2^32+5 gives 5. Values outside the 64-bit range, NaN and infinity all
// give 0.
TEST(NumbersRealToInt, TruncatesAndKeepsLow32Bits) {
    EXPECT_EQ(RealToInt(3221225472.0), -1073741824);
    EXPECT_EQ(RealToInt(-2.7), -2);
    EXPECT_EQ(RealToInt(2.9), 2);
    EXPECT_EQ(RealToInt(4294967296.0 + 5), 5);
    EXPECT_EQ(RealToInt(1e19), 0);
    EXPECT_EQ(RealToInt(-1e19), 0);
    EXPECT_EQ(RealToInt(std::nan("")), 0);
    EXPECT_EQ(RealToInt(INFINITY), 0);
}

// The flag picks 一十 numerals over 壹拾. A run of zero digits is written as one 零, as in 壹佰万零壹, and 整
// closes any amount without fen. 1e13 and negatives give 溢出.
TEST(NumbersAmountToChinese, Table) {
    const struct {
        double value;
        bool simplified;
        const char* utf8;
    } cases[] = {
        {2, true, "二元整"},
        {10, true, "一十元整"},
        {16, true, "一十六元整"},
        {36, true, "三十六元整"},
        {10, false, "壹拾元整"},
        {100000, false, "壹拾万元整"},
        {101, false, "壹佰零壹元整"},
        {10.05, false, "壹拾元零伍分"},
        {1.05, false, "壹元零伍分"},
        {0.5, false, "伍角整"},
        {0, false, "零"},
        {110000, false, "壹拾壹万元整"},
        {1000001, false, "壹佰万零壹元整"},
        {100000000, false, "壹亿元整"},
        {9999999999999.99, false, "玖万玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分"},
        {10000000000000, false, "溢出"},
        {-1, false, "溢出"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AmountToChinese(c.value, c.simplified), Gbk(c.utf8)) << c.value;
    }
}

TEST(NumbersMisc, IntBoolAndBitOr) {
    EXPECT_EQ(IntToText(-42), "-42");
    EXPECT_EQ(IntToText(0), "0");
    EXPECT_EQ(BoolToText(true), Gbk("真"));
    EXPECT_EQ(BoolToText(false), Gbk("假"));
    EXPECT_EQ(BitOr({4, 32}), 36);
    EXPECT_EQ(BitOr({64}), 64);
}

}  // namespace
}  // namespace torvessa
