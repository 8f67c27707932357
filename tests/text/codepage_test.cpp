// Code-page conversions: UTF-8 and Big5 answers to GBK, the UTF-16 steps between them, and the
// traditional-to-simplified mapping.
#include "text/codepage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "text/gbk_literal.h"

namespace torvessa {
namespace {

// Bytes written as hex digits, spaces allowed: "E4 B8 AD" or "E4B8AD".
std::string Hex(std::string_view digits) {
    std::string bytes;
    int high = -1;
    for (char c : digits) {
        if (c == ' ') continue;
        const int value = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        if (high < 0) {
            high = value;
        } else {
            bytes.push_back(static_cast<char>(high << 4 | value));
            high = -1;
        }
    }
    return bytes;
}

std::string HexOf(std::string_view bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::string HexOf(const Bytes& bytes) {
    return HexOf(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A UTF-16LE buffer read back as code units.
std::vector<std::uint16_t> UnitsOf(const Bytes& bytes) {
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8));
    }
    return units;
}

Bytes BytesOfUnits(const std::vector<std::uint16_t>& units) {
    Bytes bytes;
    for (std::uint16_t unit : units) {
        bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
        bytes.push_back(static_cast<unsigned char>(unit >> 8));
    }
    return bytes;
}

struct HexCase {
    const char* what;
    const char* input;
    const char* expected;
};

TEST(CodepageUtf8ToAnsi, ConvertsToGbk) {
    const HexCase cases[] = {
        {"empty", "", ""},
        {"zhongwen", "E4B8AD E69687", "D6D0 CEC4"},
        {"latin letter", "41 C3A9", "41 A8A6"},
        {"ascii unchanged", "48656C6C6F2C20776F726C6421203132337E",
         "48656C6C6F2C20776F726C6421203132337E"},
        {"control bytes unchanged", "09 0D 0A 7F", "09 0D 0A 7F"},
        {"euro sign is GBK 0x80", "E282AC", "80"},
        {"full-width comma", "EFBC8C", "A3AC"},
        {"emoji becomes one ?, rest kept", "41 F09F9880 E4B8AD", "41 3F D6D0"},
        {"hangul has no GBK form", "ED959C 41", "3F 41"},
        {"replacement character has no GBK form", "EFBFBD", "3F"},
        {"byte-order mark and zero-width space are no exception", "EFBBBF 41 E2808B", "3F 41 3F"},
        {"text ends at its first zero byte", "E4B8AD 00 E69687", "D6D0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexOf(Utf8ToAnsi(Hex(c.input))), HexOf(Hex(c.expected))) << c.what;
    }
    EXPECT_EQ(Utf8ToAnsi("分享链接：https://example.invalid/s/1aB?pwd=x"),
              Gbk("分享链接：https://example.invalid/s/1aB?pwd=x"));
}

// Malformed UTF-8 decodes into a buffer sized by reading the bytes as GBK; what does not fit is
// dropped, and nothing ever lands outside the buffer.
TEST(CodepageUtf8ToAnsi, MalformedInputKeepsWhatFits) {
    const HexCase cases[] = {
        {"lone lead byte at the end", "41 E4", "41 3F"},
        {"truncated sequence then ascii", "E4B8 41 42", "3F 41 42"},
        {"stray continuation byte", "80 41", "3F 41"},
        // GBK reads C3 41 as one character, UTF-8 as two: only the first fits.
        {"lead byte then ascii", "C3 41", "3F"},
        {"two-byte overlong", "C0 80", "3F"},
        {"three-byte overlong", "E0 80 AF", "3F 3F"},
        {"encoded surrogate", "ED A0 80", "3F 3F"},
        {"bytes never valid in UTF-8", "FF FE 41", "3F 3F"},
        // The emoji's second half does not fit; its first half alone must not survive.
        {"character cut at the buffer end", "C3 41 F09F9880", "3F 41"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexOf(Utf8ToAnsi(Hex(c.input))), HexOf(Hex(c.expected))) << c.what;
    }
}

// Appends one code point to both forms.
void AppendCodePoint(char32_t cp, std::string* utf8, std::vector<std::uint16_t>* utf16) {
    if (cp < 0x80) {
        utf8->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        utf8->push_back(static_cast<char>(0xC0 | cp >> 6));
        utf8->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        utf8->push_back(static_cast<char>(0xE0 | cp >> 12));
        utf8->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        utf8->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        utf8->push_back(static_cast<char>(0xF0 | cp >> 18));
        utf8->push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        utf8->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        utf8->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    if (cp < 0x10000) {
        utf16->push_back(static_cast<std::uint16_t>(cp));
    } else {
        utf16->push_back(static_cast<std::uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        utf16->push_back(static_cast<std::uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
}

// The GBK-sized buffer must hold any well-formed UTF-8, whatever mix of sequence lengths.
TEST(CodepageUtf16FromCodePage, WellFormedUtf8AlwaysFits) {
    std::mt19937 random(20240611);
    const char32_t ranges[][2] = {{0x01, 0x7F},     {0x80, 0x7FF},    {0x800, 0xD7FF},
                                  {0xE000, 0xFFFF}, {0x4E00, 0x9FA5}, {0x10000, 0x10FFFF}};
    for (int round = 0; round < 2000; ++round) {
        std::string utf8;
        std::vector<std::uint16_t> expected;
        const int length = static_cast<int>(random() % 24) + 1;
        for (int i = 0; i < length; ++i) {
            const auto& range = ranges[random() % std::size(ranges)];
            const char32_t cp = range[0] + random() % (range[1] - range[0] + 1);
            AppendCodePoint(cp, &utf8, &expected);
        }
        std::vector<std::uint16_t> units = UnitsOf(Utf16FromCodePage(utf8));
        ASSERT_FALSE(units.empty());
        ASSERT_EQ(units.back(), 0) << HexOf(utf8);
        ASSERT_GE(units.size(), expected.size() + 1) << HexOf(utf8);
        units.resize(expected.size());
        ASSERT_EQ(units, expected) << HexOf(utf8);
    }
}

// The buffer size follows the plain byte-by-byte reading of the text as GBK, however long the runs
// of lead bytes and wherever they cross the blocks that the count works in.
TEST(CodepageUtf16FromCodePage, SizeFollowsTheGbkReadingOfAnyBytes) {
    const auto gbkCharacters = [](const std::string& text) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++count) {
            const auto byte = static_cast<unsigned char>(text[i]);
            const bool lead = byte >= 0x81 && byte <= 0xFE;
            i += lead && i + 1 < text.size() && text[i + 1] != '\0' ? 2 : 1;
        }
        return count;
    };
    std::mt19937 random(31);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const std::size_t length = random() % 400;
        while (text.size() < length) {
            // Runs of lead bytes of every length, odd and even, between other bytes.
            const std::size_t run = random() % 70;
            for (std::size_t i = 0; i < run; ++i) text += static_cast<char>(0x81 + random() % 126);
            const char others[] = {'A', '\x80', '\xFF', '\x7F', '\x40'};
            text += others[random() % std::size(others)];
        }
        text.resize(length);
        if (round % 16 == 0 && length > 0) text[random() % length] = '\0';
        const std::size_t characters = gbkCharacters(text);
        const std::size_t expected = characters == 0 ? 0 : 2 * (characters + 1);
        for (std::int32_t codePage : {kCodePageUtf8, kCodePageGbk, kCodePageBig5, 1252}) {
            ASSERT_EQ(Utf16FromCodePage(text, codePage).size(), expected) << HexOf(text);
        }
    }
}

struct UnitsCase {
    const char* what;
    std::int32_t codePage;
    const char* input;
    std::vector<std::uint16_t> expected;
};

TEST(CodepageUtf16FromCodePage, DecodesIntoTheSizedBuffer) {
    const UnitsCase cases[] = {
        // Three GBK-read characters (E4B8, ADE6, 9687) and the terminator: four units.
        {"utf-8 zhongwen", kCodePageUtf8, "E4B8AD E69687", {0x4E2D, 0x6587, 0, 0}},
        {"ascii", kCodePageUtf8, "41 42", {0x41, 0x42, 0}},
        {"emoji fits exactly", kCodePageUtf8, "F09F9880", {0xD83D, 0xDE00, 0}},
        {"gbk", kCodePageGbk, "D6D0 CEC4", {0x4E2D, 0x6587, 0}},
        {"gbk euro", kCodePageGbk, "80 41", {0x20AC, 0x41, 0}},
        {"big5", kCodePageBig5, "A4A4 B5D8", {0x4E2D, 0x83EF, 0}},
        {"lone lead byte", kCodePageUtf8, "41 E4", {0x41, 0xFFFD, 0}},
        {"terminator survives an overflow", kCodePageUtf8, "C3 41", {0xFFFD, 0}},
        {"half a surrogate pair is dropped", kCodePageUtf8, "C341 F09F9880", {0xFFFD, 0x41, 0, 0}},
        {"malformed big5 reads as ?", kCodePageBig5, "41 A4", {0x41, 0x3F, 0}},
        {"unknown code page leaves the buffer blank", 1252, "41 42 43", {0, 0, 0, 0}},
        {"empty", kCodePageUtf8, "", {}},
        {"empty from an unknown code page", 1252, "", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UnitsOf(Utf16FromCodePage(Hex(c.input), c.codePage)), c.expected) << c.what;
    }
    // Low byte first, and the default code page is UTF-8.
    EXPECT_EQ(HexOf(Utf16FromCodePage(Hex("E4B8AD"))), "2D4E00000000");
}

TEST(CodepageUtf16ToCodePage, EncodesUpToTheFirstZeroUnit) {
    struct Case {
        const char* what;
        std::vector<std::uint16_t> units;
        std::int32_t codePage;
        const char* expected;
    };
    const Case cases[] = {
        {"terminated", {0x4E2D, 0x6587, 0}, kCodePageGbk, "D6D0 CEC4"},
        {"stops at the first zero unit", {0x4E2D, 0, 0x41}, kCodePageGbk, "D6D0"},
        {"no terminator at all", {0x4E2D, 0x6587}, kCodePageGbk, "D6D0 CEC4"},
        {"zero unit first", {0, 0x41}, kCodePageGbk, ""},
        {"a zero byte inside a unit is no terminator",
         {0x0041, 0x4E00, 0x0100},
         kCodePageGbk,
         "41 D2BB 3F"},
        {"one ? for a surrogate pair", {0xD83D, 0xDE00, 0x41}, kCodePageGbk, "3F 41"},
        {"lone surrogates", {0xDE00, 0x41, 0xD83D}, kCodePageGbk, "3F 41 3F"},
        {"big5", {0x4E2D, 0x83EF}, kCodePageBig5, "A4A4 B5D8"},
        {"big5 lacks simplified hua", {0x534E, 0x41}, kCodePageBig5, "3F 41"},
        {"big5 byte-order mark", {0xFEFF, 0x41}, kCodePageBig5, "3F 41"},
        {"utf-8", {0x4E2D, 0xD83D, 0xDE00}, kCodePageUtf8, "E4B8AD F09F9880"},
        {"utf-8 lone surrogate", {0xD83D, 0x41}, kCodePageUtf8, "EFBFBD 41"},
        {"unknown code page", {0x41}, 1252, ""},
        {"empty", {}, kCodePageGbk, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexOf(Utf16ToCodePage(BytesOfUnits(c.units), c.codePage)), HexOf(Hex(c.expected)))
            << c.what;
    }
    // An odd last byte is half a unit and is not read; the default code page is GBK.
    EXPECT_EQ(HexOf(Utf16ToCodePage(Bytes{0x2D, 0x4E, 0x87})), "D6D0");
}

// Encoding to GBK gives, for every character of the BMP, what ICU's GBK converter gives, except
// that the characters ICU's substitution silently drops (the default-ignorable ones such as the
// byte-order mark and the zero-width space) become "?" like every other character without a form.
TEST(CodepageUtf16ToCodePage, AgreesWithTheConverterOverTheWholeBmp) {
    std::string allUtf8;
    std::vector<std::uint16_t> allUnits;
    std::string expected;
    int dropped = 0;
    for (char32_t cp = 1; cp <= 0xFFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string utf8;
        AppendCodePoint(cp, &utf8, &allUnits);
        allUtf8 += utf8;
        const Text converted = Gbk(utf8);
        dropped += converted.empty() ? 1 : 0;
        expected += converted.empty() ? "?" : converted;
    }
    EXPECT_GT(dropped, 0);
    EXPECT_LT(dropped, 100);
    EXPECT_TRUE(Utf16ToCodePage(BytesOfUnits(allUnits)) == expected);
    EXPECT_TRUE(Utf8ToAnsi(allUtf8) == expected);
}

// Every GBK character decodes and encodes back to itself: the two directions agree.
TEST(CodepageUtf16ToCodePage, EveryGbkCharacterRoundTrips) {
    int checked = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            const std::string gbk{static_cast<char>(lead), static_cast<char>(trail)};
            const Bytes units = Utf16FromCodePage(gbk, kCodePageGbk);
            if (UnitsOf(units).front() == u'?') continue;  // no character at that code
            ASSERT_EQ(HexOf(Utf16ToCodePage(units)), HexOf(gbk));
            ++checked;
        }
    }
    EXPECT_GT(checked, 21000);  // GBK has 21886 two-byte characters, a few unmapped in ICU
}

TEST(CodepageBig5ToGbk, ConvertsAndKeepsTraditionalForms) {
    const HexCase cases[] = {
        {"zhonghua", "A4A4 B5D8", "D6D0 C841"},
        {"ascii unchanged", "68 74 74 70 3A 2F 2F", "68 74 74 70 3A 2F 2F"},
        {"mixed", "41 A4A4 20 B36E C5E9", "41 D6D0 20 DC9B F377"},
        {"text ends at its first zero byte", "A4A4 00 B5D8", "D6D0"},
        {"lone lead byte at the end", "41 A4", "41 3F"},
        {"lead byte then ascii", "A4 20 41", "3F 20 41"},
        {"lead byte then a byte that is no trail", "A4 7F 41", "3F 7F 41"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexOf(Big5ToGbk(Hex(c.input))), HexOf(Hex(c.expected))) << c.what;
    }
    EXPECT_EQ(Big5ToGbk(Hex("B36FAC4FC163C5E9A4A4A4E5")), Gbk("這是繁體中文"));
}

// U+2027 (Big5 A145, the dot between the parts of a transliterated name), Big5's user-defined
// area and the single bytes 80 and FF have no GBK form: the text ends just before them.
TEST(CodepageBig5ToGbk, EndsAtACharacterGbkLacks) {
    const HexCase cases[] = {
        {"middle of a name", "ACF9 BFAB A145 A576 B14B B4B5", "BC73 BAB2"},
        {"first character", "A145 41 42", ""},
        {"macron", "41 A1C2 42", "41"},
        {"user-defined area", "A4A4 8140 A4A4", "D6D0"},
        {"C1 control", "41 80 42", "41"},
        {"byte FF reads as a private-use character", "41 FF 42", "41"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexOf(Big5ToGbk(Hex(c.input))), HexOf(Hex(c.expected))) << c.what;
    }
}

TEST(CodepageBig5ToGbkSimplified, ConvertsAndSimplifies) {
    const HexCase cases[] = {
        {"empty", "", ""},
        {"zhonghua", "A4A4 B5D8", "D6D0 BBAA"},
        {"ruanti", "B36E C5E9", "C8ED CCE5"},
        {"stops where GBK lacks a character", "ACF9 BFAB A145 A576", "D4BC BAB2"},
        {"malformed byte", "A455 B8FC A4", "CFC2 D4D8 3F"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexOf(Big5ToGbkSimplified(Hex(c.input))), HexOf(Hex(c.expected))) << c.what;
    }
    EXPECT_EQ(Big5ToGbkSimplified(Hex("B36FAC4FC163C5E9A4A4A4E5") + " v2.0"),
              Gbk("这是繁体中文 v2.0"));
}

TEST(CodepageTraditionalToSimplified, MapsCharactersAndKeepsTheRest) {
    const struct {
        const char* what;
        std::string input;
        std::string expected;
    } cases[] = {
        {"empty", "", ""},
        {"traditional", Gbk("中華軟體"), Gbk("中华软体")},
        {"sentence", Gbk("這是繁體中文，請下載。"), Gbk("这是繁体中文，请下载。")},
        {"already simplified", Gbk("这是简体中文"), Gbk("这是简体中文")},
        {"ascii", "file name.zip 12.5 MB\r\n", "file name.zip 12.5 MB\r\n"},
        {"symbols and full-width forms", Gbk("＃１２３☆【】"), Gbk("＃１２３☆【】")},
        {"mixed", Gbk("下載 a.zip (檔案)"), Gbk("下载 a.zip (档案)")},
        {"lone lead byte at the end is copied", Gbk("華") + "\xC8", Gbk("华") + "\xC8"},
        // Stepping pairs A1 C8, so the C8 41 inside it is not read as the character 華.
        {"characters are found by stepping", "\xA1\xC8\x41", "\xA1\xC8\x41"},
        {"a lead byte takes any next byte along", "\x81\x41\xC8\x41", "\x81\x41\xBB\xAA"},
        {"text ends at its first zero byte", Gbk("華") + std::string(1, '\0') + Gbk("華"),
         Gbk("华")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexOf(TraditionalToSimplified(c.input)), HexOf(c.expected)) << c.what;
    }
}

// Whatever the bytes, the length never changes and one-byte characters stay where they were.
TEST(CodepageTraditionalToSimplified, NeverChangesTheLength) {
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::string input(random() % 40 + 1, ' ');
        for (char& c : input) c = static_cast<char>(random() % 255 + 1);
        const Text output = TraditionalToSimplified(input);
        ASSERT_EQ(output.size(), input.size()) << HexOf(input);
        for (std::size_t i = 0; i < input.size();) {
            const auto byte = static_cast<unsigned char>(input[i]);
            if (byte >= 0x81 && byte <= 0xFE && i + 1 < input.size()) {
                i += 2;
                continue;
            }
            ASSERT_EQ(output[i], input[i]) << HexOf(input) << " at " << i;
            ++i;
        }
    }
}

// Random bytes through every routine: no crash, no zero byte inside a result, nothing outside
// the buffers (the sanitizer builds watch that part).
// Large bodies are converted piece by piece: the result must be the one the whole body would give,
// wherever the pieces end (inside a character, a bad sequence, or when the buffer budget runs out).
TEST(CodepageLargeBodies, ConvertTheSameAsTheWholeWouldWhereverThePiecesEnd) {
    std::mt19937 random(7);
    // Tokens of UTF-8: ascii, CJK, an emoji, Latin, and bad bytes of each kind. "\xE4a" reads as
    // one GBK character but decodes to two units, so runs of it exhaust the unit budget.
    const std::string utf8Tokens[] = {"a",
                                      "\xE4\xB8\xAD",
                                      "\xF0\x9F\x98\x80",
                                      "\xC3\xA9",
                                      "\xFF",
                                      "\xE4\xB8",
                                      "\x80",
                                      "\xED\xA0\x80",
                                      "\xE4"
                                      "a"};
    for (int round = 0; round < 6; ++round) {
        std::string body;
        const std::size_t size = 150000 + random() % 100000;
        // Later rounds lean on the budget-breaking token so the budget runs out mid-piece.
        const unsigned heavy = round < 3 ? 0 : 3;
        while (body.size() < size) {
            const unsigned pick = random() % (std::size(utf8Tokens) + heavy);
            body += utf8Tokens[std::min<std::size_t>(pick, std::size(utf8Tokens) - 1)];
        }
        const Text whole = Utf16ToCodePage(Utf16FromCodePage(body, kCodePageUtf8), kCodePageGbk);
        ASSERT_EQ(HexOf(Utf8ToAnsi(body)), HexOf(whole)) << "round " << round;
    }

    // Big5 characters, each converted on its own, then as one body with an odd ascii start so
    // that characters straddle the pieces; a character without a GBK form ends both alike.
    const std::string big5Tokens[] = {
        Hex("A4A4"), Hex("B5D8"), Hex("B36E"),
        Hex("C5E9"), "x",         Hex("A4") + "x"};  // a lead byte without its trail
    std::string body = "y";
    std::string expected = "y";
    std::size_t boundary = 0;  // a character boundary past the third piece
    while (body.size() < 300000) {
        const std::string& token = big5Tokens[random() % std::size(big5Tokens)];
        body += token;
        expected += Big5ToGbk(token);
        if (boundary == 0 && body.size() > 200000) boundary = body.size();
    }
    ASSERT_EQ(Big5ToGbk(body), expected);
    EXPECT_EQ(Big5ToGbkSimplified(body), TraditionalToSimplified(expected));
    const std::string stop = Hex("A145");
    EXPECT_EQ(Big5ToGbk(body.substr(0, boundary) + stop + body),
              Big5ToGbk(body.substr(0, boundary)));
}

TEST(CodepageRobustness, RandomBytes) {
    std::mt19937 random(99);
    for (int round = 0; round < 3000; ++round) {
        std::string input(random() % 48, ' ');
        for (char& c : input) {
            // Mostly high bytes, where the multi-byte readings happen.
            c = static_cast<char>(random() % 4 == 0 ? random() % 128 : 0x80 + random() % 128);
        }
        const std::size_t length =
            input.find('\0') == std::string::npos ? input.size() : input.find('\0');
        for (std::int32_t codePage : {kCodePageUtf8, kCodePageGbk, kCodePageBig5}) {
            const Bytes units = Utf16FromCodePage(input, codePage);
            if (length == 0) {
                ASSERT_TRUE(units.empty());
                continue;
            }
            ASSERT_EQ(units.size() % 2, 0u);
            ASSERT_LE(units.size(), 2 * (length + 1));
            ASSERT_EQ(UnitsOf(units).back(), 0);
        }
        for (const Text& output :
             {Utf8ToAnsi(input), Big5ToGbk(input), Big5ToGbkSimplified(input)}) {
            ASSERT_EQ(output.find('\0'), std::string::npos) << HexOf(input);
            ASSERT_LE(output.size(), 2 * length) << HexOf(input);
        }
    }
}

// Converters are per thread; many threads converting at once must not disturb each other, nor
// the first use of the simplified-character table.
TEST(CodepageRobustness, ConcurrentCallers) {
    const std::string utf8 = Hex("41 E4B8AD E69687 F09F9880 C3A9");
    const std::string big5 = Hex("A4A4 B5D8 A145 41");
    const std::string expectedAnsi = Hex("41 D6D0 CEC4 3F A8A6");
    const std::string expectedSimplified = Hex("D6D0 BBAA");
    std::vector<std::thread> threads;
    std::vector<int> failures(6, 0);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                if (Big5ToGbkSimplified(big5) != expectedSimplified) ++failures[t];
                if (Utf8ToAnsi(utf8) != expectedAnsi) ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 6; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace torvessa
