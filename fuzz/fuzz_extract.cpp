// Fuzzes the cutting and decoding of web answers (TextBetween, RemoveAllOf, UnescapeUnicode,
// ConvertRadix, CodeUnitToText) against their definitions, exact arithmetic and round trips.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "text/codepage.h"
#include "text/extract.h"
#include "text/gbk_literal.h"
#include "text/numbers.h"
#include "text/text_ops.h"

namespace {

using std::string;
using torvessa::FindText;

// A reference for TextBetween built on fuzz::ReferenceFind, which gives 1-based positions or -1:
// for xa[1] with markers [ and ], the start is at 3, the rest is 1], the end is at 2 in it, and
// the cut is 1.
string ExpectedBetween(const string& text, const string& startMarker, const string& endMarker) {
    const std::int64_t a = fuzz::ReferenceFind(text, startMarker, 1, false);
    if (a == -1) return {};
    const string rest = text.substr(static_cast<std::size_t>(a - 1) + startMarker.size());
    const std::int64_t b = fuzz::ReferenceFind(rest, endMarker, 1, false);
    return b == -1 ? string() : rest.substr(0, static_cast<std::size_t>(b - 1));
}

// The decoding as the text rules state it: each "\u" of the input, in turn, replaced everywhere
// in the working result, case ignored. The library takes a single pass where it judges that
// equivalent, and this walk is what it must stay equivalent to.
string ExpectedUnescaped(const string& text) {
    string result = text;
    for (std::int64_t a = FindText(text, "\\u", 1, true); a != -1;
         a = FindText(text, "\\u", a + 1, true)) {
        const string escape = torvessa::TextMiddle(text, a, 6);
        string hex = torvessa::TextRight(escape, 4);
        const std::int32_t unit = torvessa::TextToInt(torvessa::ConvertRadix(hex, 16, 10));
        // Replacing every copy at once means a repeated escape is already gone when its own turn
        // comes, and that replacement then finds nothing.
        result = torvessa::ReplaceSubtext(result, escape, torvessa::CodeUnitToText(unit),
                                          std::nullopt, std::nullopt, false);
    }
    return result;
}

constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

int DigitValue(char c) {
    // Searching only 36 characters leaves out the terminating zero, so a zero byte gets -1 rather
    // than 36.
    const char* at = std::char_traits<char>::find(kAlphabet, 36, c);
    return at == nullptr ? -1 : static_cast<int>(at - kAlphabet);
}

// The digits in another base by plain 128-bit arithmetic; nothing when the value does not fit.
std::optional<string> ExpectedDigits(const string& digits, int from, int to) {
    unsigned __int128 value = 0;
    // The limit is 2^127 - 1; the test is value * from + d <= most rearranged so that the test
    // itself cannot overflow.
    const unsigned __int128 most = ~static_cast<unsigned __int128>(0) >> 1;
    for (const char c : digits) {
        const int d = DigitValue(c);
        if (value > (most - static_cast<unsigned>(d)) / static_cast<unsigned>(from)) {
            return std::nullopt;
        }
        value = value * static_cast<unsigned>(from) + static_cast<unsigned>(d);
    }
    string out;
    // Digits come out least significant first and are put in front; the do-while gives 0 for a
    // zero value, and 255 to base 16 yields F, then F, as FF.
    do {
        out.insert(out.begin(), kAlphabet[static_cast<int>(value % static_cast<unsigned>(to))]);
        value /= static_cast<unsigned>(to);
    } while (value != 0);
    return out;
}

bool StartsWith(const string& s, const string& prefix) { return s.rfind(prefix, 0) == 0; }
bool EndsWith(const string& s, const string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void CheckRadix(const string& input, std::int32_t from, std::int32_t to) {
    string digits = input;
    const string result = torvessa::ConvertRadix(digits, from, to);
    // Either base outside 2 to 36 gives one fixed message and leaves the argument as it came.
    if (from < 2 || from > 36 || to < 2 || to > 36) {
        FUZZ_CHECK(result == torvessa::Gbk("参数错误-进制只能在2-36之间"));
        FUZZ_CHECK(digits == input);
        return;
    }
    // Within range ConvertRadix rewrites its argument in place, to half-width then upper case, and
    // every later check is made on that form.
    const string normal = torvessa::ToUpperCase(torvessa::ToHalfWidth(input));
    FUZZ_CHECK(digits == normal);
    bool valid = true;
    for (const char c : normal) {
        const int d = DigitValue(c);
        valid = valid && d >= 0 && d < from;
    }
    if (!valid) {
        FUZZ_CHECK(StartsWith(
            result, torvessa::Gbk("参数错误-") + normal + torvessa::Gbk("不是一个有效的")));
        FUZZ_CHECK(EndsWith(result, torvessa::Gbk("进制数！")));
        return;
    }
    if (from == to) {
        FUZZ_CHECK(result == normal);
        return;
    }
    // Between different bases leading zeros are lost, so the round trip is compared with the
    // stripped form, all zeros with 0: 007 from base 10 to 2 is 111, and back gives 7.
    const std::size_t first = normal.find_first_not_of('0');
    const string stripped = first == string::npos ? string("0") : normal.substr(first);
    if (const auto expected = ExpectedDigits(normal, from, to)) FUZZ_CHECK(result == *expected);
    string again = result;
    // The round trip is checked even when the value exceeds 128 bits and no exact digits could be
    // worked out.
    FUZZ_CHECK(torvessa::ConvertRadix(again, to, from) == stripped);
}

void CheckCodeUnit(std::int32_t n) {
    const string text = torvessa::CodeUnitToText(n);
    // Only the low 16 bits count: 0x10041 and 0x41 must give the same text.
    const auto unit = static_cast<std::uint16_t>(static_cast<std::uint32_t>(n) & 0xFFFF);
    FUZZ_CHECK(text.size() <= 2);
    FUZZ_CHECK(text == torvessa::CodeUnitToText(unit));
    if (unit == 0 || unit == 0x20 || unit == 0x3000 || (unit >= 0xD800 && unit <= 0xDFFF)) {
        FUZZ_CHECK(text.empty());
    }
    if (unit > 0x20 && unit < 0x7F) FUZZ_CHECK(text == string(1, static_cast<char>(unit)));
    if (!text.empty()) {
        // A character that has a GBK form reads back as itself.
        const torvessa::Bytes units = torvessa::Utf16FromCodePage(text, torvessa::kCodePageGbk);
        // One little-endian unit plus the two zero bytes that close the buffer make at least four
        // bytes.
        FUZZ_CHECK(units.size() >= 4);
        FUZZ_CHECK((units[0] | units[1] << 8) == unit);
    }
}

}  // namespace

void fuzz::TestOneInput(Input& in) {
    const string text = in.Text();
    const string first = in.Text();
    const string second = in.Text();

    const string between = torvessa::TextBetween(text, first, second);
    FUZZ_CHECK(between == ExpectedBetween(text, first, second));
    if (second.empty()) FUZZ_CHECK(between.empty());

    // Two slots hold the markers, up to three draws overwrite slots 2 to 9, possibly the same one
    // twice, and the rest stay empty.
    std::array<string, 10> parts{first, second};
    const int extra = in.Byte() % 4;
    for (int k = 0; k < extra; ++k) {
        const int slot = 2 + in.Byte() % 8;
        parts[slot] = in.Text();
    }
    string expected = text;
    // The model removes each of the ten parts over the whole text in turn, empty ones included,
    // and RemoveAllOf must match it.
    for (const string& part : parts) {
        expected = torvessa::ReplaceSubtext(expected, part, {}, std::nullopt, std::nullopt, true);
    }
    const string removed =
        torvessa::RemoveAllOf(text, parts[0], parts[1], parts[2], parts[3], parts[4], parts[5],
                              parts[6], parts[7], parts[8], parts[9]);
    FUZZ_CHECK(removed == expected);
    FUZZ_CHECK(removed.size() <= text.size());

    const string unescaped = torvessa::UnescapeUnicode(text);
    FUZZ_CHECK(unescaped == ExpectedUnescaped(text));
    FUZZ_CHECK(unescaped.size() <= text.size());
    if (FindText(text, "\\u", 1, true) == -1) FUZZ_CHECK(unescaped == text);

    // A decoded JSON string is never longer than its escaped form, brings no control byte that
    // the input lacked, and leaves a text without backslashes as it is.
    const string json = torvessa::DecodeJsonEscapes(text);
    FUZZ_CHECK(json.size() <= text.size());
    const auto controls = [](const string& t) {
        return std::count_if(t.begin(), t.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    };
    FUZZ_CHECK(controls(json) <= controls(text));
    if (text.find('\\') == string::npos) FUZZ_CHECK(json == text);

    // A flag picks either any number, which can reach the out-of-range message, or a base in 2 to
    // 36 from 2 plus 0 to 34.
    const auto from = static_cast<std::int32_t>(in.Flag() ? in.Number() : 2 + in.Byte() % 35);
    const auto to = static_cast<std::int32_t>(in.Flag() ? in.Number() : 2 + in.Byte() % 35);
    CheckRadix(first, from, to);

    CheckCodeUnit(static_cast<std::int32_t>(in.Number()));
}
