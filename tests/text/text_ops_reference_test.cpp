// The fast searches against the stepping algorithms written out literally, over random texts
// rich in two-byte characters, and every routine over arbitrary bytes and extreme numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "text/extract.h"
#include "text/numbers.h"
#include "text/text_ops.h"

namespace torvessa {
namespace {

// High treats any byte at or above 0x80 as the lead of a two-byte character. The stepping
// references move two bytes past such a byte and one byte past any other byte.
bool High(char c) { return static_cast<unsigned char>(c) >= 0x80; }
// Only ASCII A to Z are folded, by adding 32. High bytes and trail bytes that look like letters
// come out unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Compares the needle with the text at byte offset at, folding both sides when fold is set. There
// is no bounds check, so callers must first make sure needle.size() bytes remain.
bool SameAt(const Text& text, std::size_t at, const Text& needle, bool fold) {
    for (std::size_t k = 0; k < needle.size(); ++k) {
        const char a = text[at + k];
        const char b = needle[k];
        if (fold ? Lower(a) != Lower(b) : a != b) return false;
    }
    return true;
}

// The start is 1-based, and anything below 1 begins at byte 0. The result is the 1-based byte
// position of the first aligned match, or -1. Example: "abcabc", "c", start 4 gives origin 3; the
// steps visit 3, 4 and 5, the match is at 5, and the result is 6.
Count SteppingFind(const Text& text, const Text& needle, Count start, bool ignoreCase) {
    const std::size_t origin = start >= 1 ? static_cast<std::size_t>(start - 1) : 0;
    // An origin at or past the end fails before the empty-needle check. So an empty needle gives 1
    // only while the origin lies inside the text.
    if (origin >= text.size()) return -1;
    if (needle.empty()) return 1;
    // Alignment counts from the origin, not from the text's first byte. An origin on a trail byte
    // therefore treats that byte as a fresh start.
    for (std::size_t i = origin; i < text.size(); i += High(text[i]) ? 2 : 1) {
        // A lead byte with no byte after it ends the search rather than being compared.
        if (High(text[i]) && i + 1 == text.size()) return -1;
        if (text.size() - i >= needle.size() && SameAt(text, i, needle, ignoreCase)) {
            return static_cast<Count>(i) + 1;
        }
    }
    return -1;
}

// A negative times means every match, and each replacement lowers a positive times by one.
// caseSensitive is inverted into SameAt's fold flag. The bytes before start are copied unchanged.
Text SteppingReplace(const Text& text, const Text& needle, const Text& replacement, Count start,
                     Count times, bool caseSensitive) {
    if (start < 1) start = 1;
    if (text.empty() || needle.empty() || start > TextLength(text) || times == 0) return text;
    std::size_t i = static_cast<std::size_t>(start - 1);
    Text out = text.substr(0, i);
    while (i < text.size()) {
        // Once too few bytes remain for the needle, or times reaches zero, the loop stops and the
        // tail is appended whole below.
        if (times == 0 || text.size() - i < needle.size()) break;
        const bool loneLead = High(text[i]) && i + 1 == text.size();
        if (!loneLead && SameAt(text, i, needle, !caseSensitive)) {
            out += replacement;
            // Scanning resumes right after the match, even inside what was a character. The
            // replacement itself is never rescanned.
            i += needle.size();
            if (times > 0) --times;
            continue;
        }
        // A two-byte character is copied whole, so its trail byte is never tried as a match start.
        const std::size_t step = High(text[i]) ? 2 : 1;
        out += text.substr(i, step);
        i += step;
    }
    if (i < text.size()) out += text.substr(i);
    return out;
}

// The separator must be non-empty, because a zero-length match would never advance i. A trailing
// empty member is dropped: "a|b|" gives "a" and "b".
TextList SteppingSplit(const Text& text, const Text& separator) {
    TextList members;
    if (text.empty()) return members;
    std::size_t from = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const bool loneLead = High(text[i]) && i + 1 == text.size();
        if (!loneLead && text.size() - i >= separator.size() && SameAt(text, i, separator, false)) {
            members.push_back(text.substr(from, i - from));
            i += separator.size();
            from = i;
            continue;
        }
        i += High(text[i]) ? 2 : 1;
    }
    if (from < text.size()) members.push_back(text.substr(from));
    return members;
}

// The length is uniform in 0..maxLength. The bytes mix ASCII with high bytes, so lead/trail pairs,
// lone lead bytes and trail bytes equal to ASCII occur often.
Text RandomText(std::mt19937& random, std::size_t maxLength) {
    static const char alphabet[] = {'a',    'A',    'b',    '\\',   'u',    '|',    ' ',
                                    '\xA1', '\xB0', '\xD6', '\xD0', '\x81', '\x40', '\xFF'};
    Text text;
    const std::size_t length = random() % (maxLength + 1);
    for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % sizeof alphabet];
    return text;
}

TEST(TextOpsReference, SearchesReplacementsAndSplitsAgreeWithStepping) {
    // The fixed seed makes every failing round reproducible.
    std::mt19937 random(2024);
    for (int round = 0; round < 40000; ++round) {
        const Text text = RandomText(random, 40);
        const Text needle = RandomText(random, 3);
        const Text replacement = RandomText(random, 3);
        // The start runs from -3 to 42, covering values below 1 and positions past the longest
        // 40-byte text.
        const Count start = static_cast<Count>(random() % 46) - 3;
        // Each reference reads flag exactly as its counterpart does: ignore case for FindText,
        // case-sensitive for ReplaceSubtext.
        const bool flag = random() % 2;
        const Count times = static_cast<Count>(random() % 5) - 1;  // -1: all
        ASSERT_EQ(FindText(text, needle, start, flag), SteppingFind(text, needle, start, flag))
            << text << " / " << needle << " from " << start;
        ASSERT_EQ(ReplaceSubtext(text, needle, replacement, start,
                                 times < 0 ? std::nullopt : std::optional<Count>(times), flag),
                  SteppingReplace(text, needle, replacement, start, times, flag))
            << text << " / " << needle;
        // Split is compared only for non-empty needles, which is SteppingSplit's precondition.
        if (!needle.empty()) {
            ASSERT_EQ(SplitText(text, needle), SteppingSplit(text, needle))
                << text << " / " << needle;
        }
    }
}

// Only length bounds are checked here. The other calls must simply return, given bytes 1..255 and
// extreme counts and reals.
TEST(TextOpsReference, ArbitraryBytesAndNumbersNeverBreakAnything) {
    std::mt19937 random(7);
    const Count counts[] = {INT64_MIN, -1, 0, 1, 2, 7, INT64_MAX};
    const double reals[] = {std::nan(""), INFINITY, -INFINITY, 1e308, -1e308, 5e-324, -0.0};
    for (int round = 0; round < 3000; ++round) {
        Text text;
        const std::size_t length = random() % 32;
        // random() % 255 + 1 yields 1..255, so the text never holds a zero byte.
        for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(random() % 255 + 1);
        const Count n = counts[random() % std::size(counts)];
        const Count m = counts[random() % std::size(counts)];
        EXPECT_LE(TextLength(TextMiddle(text, n, m)), TextLength(text));
        EXPECT_LE(TextLength(TextLeft(text, n) + TextRight(text, n)), 2 * TextLength(text));
        // With the one-byte replacement "x", at most one byte can be added.
        EXPECT_LE(TextLength(ReplaceRange(text, n, m, "x")), TextLength(text) + 1);
        EXPECT_LE(TextLength(TrimBoth(text)), TextLength(text));
        EXPECT_LE(TextLength(ToHalfWidth(text)), TextLength(text));
        EXPECT_EQ(TextLength(ToUpperCase(text)), TextLength(text));
        // Splitting on a single byte yields at most one member per byte, plus one.
        EXPECT_LE(SplitText(text, "\x81", m).size(), text.size() + 1);
        (void)TextToInt(text);
        (void)TextToInt64(text);
        (void)TextToReal(text);
        (void)TextBetween(text, TextLeft(text, 1), TextRight(text, 1));
        (void)UnescapeUnicode("\\u" + text);
        Text digits = text;
        (void)ConvertRadix(digits, static_cast<std::int32_t>(n), 16);
        (void)CodeUnitToText(static_cast<std::int32_t>(random()));
    }
    // Every real, including NaN, both infinities and negative zero, must render as non-empty text.
    for (const double x : reals) {
        EXPECT_FALSE(RealToText(x).empty());
        (void)RoundReal(x, static_cast<int>(random() % 40) - 20);
        (void)RoundReal(x, 400);
        (void)RoundReal(x, -400);
        (void)RealToInt(x);
        (void)AmountToChinese(x, true);
    }
}

}  // namespace
}  // namespace torvessa
