// Fuzzes the number rules: the text readers, RealToText against the exact decimal value of the
// double, RoundReal against its error bound, and AmountToChinese read back into cents.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "text/gbk_literal.h"
#include "text/numbers.h"
#include "text/text_ops.h"

namespace {

using std::string;

// Keeps the first keep digits, rounding up when the first dropped digit is 5 or more; a carry
// through all nines adds a leading 1 and shifts the exponent, e.g. "996" kept to 2 gives "10" with
// exponent one higher.
void RoundHalfUp(string& digits, std::size_t keep, int& exponent) {
    if (digits.size() <= keep) return;
    const bool up = digits[keep] >= '5';
    digits.resize(keep);
    for (std::size_t i = keep; up && i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    if (up) {
        digits.insert(digits.begin(), '1');
        digits.pop_back();
        ++exponent;
    }
}

// The text RealToText must give for a finite non-zero value: the exact binary value (1100 places
// hold every digit a double has) rounded half up to 17 digits, that rounded half up to 13, then
// laid out as the number rules say.
string ExpectedRealText(double x) {
    static char buf[1200];
    // The e-format gives one digit, a point, 1100 digits, then e, a sign and the exponent, which
    // fits the buffer.
    std::snprintf(buf, sizeof buf, "%.1100e", std::fabs(x));
    string digits;
    const char* p = buf;
    // Collects every mantissa digit and skips the point; p stops on 'e', so atoi reads the signed
    // exponent after it.
    for (; *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') digits.push_back(*p);
    }
    int exponent = std::atoi(p + 1);
    // Rounding to 17 first matters: a tail such as 4999 can become 5000 at 17 digits and then
    // round up at 13.
    RoundHalfUp(digits, 17, exponent);
    RoundHalfUp(digits, 13, exponent);
    // Trailing zeros go; a non-zero x keeps a non-zero leading digit, so at least one digit
    // remains.
    digits.erase(digits.find_last_not_of('0') + 1);

    string out = x < 0 ? "-" : "";
    // Exponents below -4 or from 13 up use scientific form with a signed three-digit exponent,
    // e.g. 1.5e13 gives "1.5e+013".
    if (exponent < -4 || exponent >= 13) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        char e[16];
        std::snprintf(e, sizeof e, "e%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return out + e;
    }
    if (exponent < 0)
        return out + "0." + string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    // whole is the count of integer digits: digits "12" with exponent 3 pad to "1200", and "12345"
    // with exponent 1 gives "12.345".
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) return out + digits + string(whole - digits.size(), '0');
    return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

double Ulp(double x) { return std::nextafter(std::fabs(x), INFINITY) - std::fabs(x); }

// The reader's rule: white space, a sign, then digits accumulated with wrapping.
std::int64_t ExpectedInt64(const string& text) {
    const string s = torvessa::ToHalfWidth(text);
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::uint64_t value = 0;
    // Unsigned arithmetic wraps modulo 2^64, so "18446744073709551617" reads as 1, and the
    // negation below gives the two's-complement value.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) value = value * 10 + (s[i] - '0');
    return static_cast<std::int64_t>(negative ? 0 - value : value);
}

// Digits and signs written in their full-width GBK forms, which every reader folds first.
string FullWidth(const string& ascii) {
    string out;
    for (const char c : ascii) {
        // Each ASCII character becomes lead byte 0xA3 with its code plus 0x80 as trail, e.g. '5'
        // becomes A3 B5.
        out += static_cast<char>(0xA3);
        out += static_cast<char>(static_cast<unsigned char>(c) + 0x80);
    }
    return out;
}

struct Numerals {
    string digits, ten, hundred, thousand;
};

// Reads a Chinese money amount back into cents, and counts its 零; nothing when the text is not
// a well-formed amount (a 零 not followed by a digit, a digit without its place, and the like).
std::optional<std::int64_t> ReadAmount(const string& s, bool simplified, int& zeros) {
    static const Numerals simple{torvessa::Gbk("零一二三四五六七八九"), torvessa::Gbk("十"),
                                 torvessa::Gbk("百"), torvessa::Gbk("千")};
    static const Numerals formal{torvessa::Gbk("零壹贰叁肆伍陆柒捌玖"), torvessa::Gbk("拾"),
                                 torvessa::Gbk("佰"), torvessa::Gbk("仟")};
    static const string wan = torvessa::Gbk("万"), yi = torvessa::Gbk("亿");
    static const string yuan = torvessa::Gbk("元"), jiao = torvessa::Gbk("角");
    static const string fen = torvessa::Gbk("分"), whole = torvessa::Gbk("整");
    const Numerals& nm = simplified ? simple : formal;
    zeros = 0;
    // The lone zero character is the amount zero; anything else must be a whole number of two-byte
    // characters.
    if (s == nm.digits.substr(0, 2)) return 0;
    if (s.empty() || s.size() % 2 != 0) return std::nullopt;

    // 128-bit sums and the 2^100 cap checked at each step keep long inputs, such as many 亿 in a
    // row, from overflowing.
    __int128 total = 0, section = 0, yuanPart = 0;
    int number = -1;  // a digit waiting for its place
    int jiaoDigit = 0, fenDigit = 0;
    bool afterZero = false, ended = false;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const string c = s.substr(i, 2);
        if (ended || section > (__int128{1} << 100) || total > (__int128{1} << 100)) {
            return std::nullopt;
        }
        const std::size_t at = nm.digits.find(c);
        // An even offset keeps a match across the trail of one character and the lead of the next
        // from counting as a digit.
        const int digit = (at != string::npos && at % 2 == 0) ? static_cast<int>(at / 2) : -1;
        // A 零 must be followed by a non-zero digit, so 零零 or a 零 before a place or unit fails.
        if (afterZero && digit <= 0) return std::nullopt;
        afterZero = digit == 0;
        if (digit == 0) {
            if (number != -1 || i == 0) return std::nullopt;
            ++zeros;
        } else if (digit > 0) {
            if (number != -1) return std::nullopt;
            number = digit;
        } else if (c == nm.ten || c == nm.hundred || c == nm.thousand) {
            if (number == -1) return std::nullopt;
            section += number * (c == nm.ten ? 10 : c == nm.hundred ? 100 : 1000);
            number = -1;
        } else if (c == wan) {
            // 万 scales the whole section: 一千二百万 gives (1200) × 10000.
            section = (section + (number == -1 ? 0 : number)) * 10000;
            number = -1;
        } else if (c == yi) {
            total = (total + section + (number == -1 ? 0 : number)) * 100000000;
            section = 0;
            number = -1;
        } else if (c == yuan) {
            // 元 closes the integer part; leftover total or section after it means digits without a
            // unit, which the final test rejects.
            yuanPart = total + section + (number == -1 ? 0 : number);
            total = section = 0;
            number = -1;
        } else if (c == jiao || c == fen) {
            if (number == -1) return std::nullopt;
            (c == jiao ? jiaoDigit : fenDigit) = number;
            number = -1;
        } else if (c == whole) {
            ended = true;
        } else {
            return std::nullopt;
        }
    }
    if (number != -1 || afterZero || total != 0 || section != 0) return std::nullopt;
    // E.g. 三元四角五分 gives 3 × 100 + 4 × 10 + 5 = 345.
    return static_cast<std::int64_t>(yuanPart * 100 + jiaoDigit * 10 + fenDigit);
}

// Runs of zero digits that have a non-zero digit below them: each is written as one 零.
int InnerZeroRuns(std::int64_t cents) {
    int runs = 0;
    bool seenNonZero = false, inRun = false;
    // Walks digits from the lowest: 10203 has two inner zero runs, while 100 has none because its
    // zeros have no non-zero digit below them.
    for (; cents > 0; cents /= 10) {
        const bool zero = cents % 10 == 0;
        if (zero && seenNonZero && !inRun) ++runs;
        inRun = zero;
        seenNonZero = seenNonZero || !zero;
    }
    return runs;
}

double ReadValue(fuzz::Input& in) {
    switch (in.Byte() % 3) {
        case 0: {
            // Raw bits reach NaN, infinities and subnormals.
            const std::uint64_t bits = in.Bits();
            double x = 0;
            std::memcpy(&x, &bits, sizeof x);
            return x;
        }
        case 1: {  // decimal fractions, where halves and carries live
            const std::int64_t units = in.Number();
            return static_cast<double>(units) / std::pow(10.0, in.Byte() % 20);
        }
        default:
            return torvessa::TextToReal(in.Text());
    }
}

}  // namespace

void fuzz::TestOneInput(Input& in) {
    const string text = in.Text();

    const std::int64_t wide = torvessa::TextToInt64(text);
    FUZZ_CHECK(wide == ExpectedInt64(text));
    // TextToInt must be the low 32 bits of the 64-bit reading taken as signed, so "4294967297"
    // gives 1.
    FUZZ_CHECK(torvessa::TextToInt(text) ==
               static_cast<std::int32_t>(static_cast<std::uint32_t>(wide)));
    const double real = torvessa::TextToReal(text);
    FUZZ_CHECK(!std::isnan(real));
    const float single = torvessa::TextToFloat(text);
    FUZZ_CHECK(single == static_cast<float>(real));

    const std::int64_t number = in.Number();
    const string written = torvessa::IntToText(number);
    FUZZ_CHECK(torvessa::TextToInt64(written) == number);
    FUZZ_CHECK(torvessa::TextToInt64(FullWidth(written)) == number);

    const double x = ReadValue(in);
    const string shown = torvessa::RealToText(x);
    if (x == 0) {
        // Zero shows only as "0" or "-0", by its sign bit.
        FUZZ_CHECK(shown == (std::signbit(x) ? "-0" : "0"));
    } else if (std::isfinite(x)) {
        FUZZ_CHECK(shown == ExpectedRealText(x));
        const double back = torvessa::TextToReal(shown);
        // Thirteen significant digits allow a relative error of about 5e-13, plus one ulp for the
        // reading.
        FUZZ_CHECK(std::fabs(back - x) <= 5.0001e-13 * std::fabs(x) + Ulp(x));
    }
    if (std::isfinite(x) && std::fabs(x) < 2147483648.0) {
        // Within the int32 range, RealToInt must truncate toward zero, e.g. -2.7 gives -2.
        FUZZ_CHECK(torvessa::RealToInt(x) == static_cast<std::int32_t>(std::trunc(x)));
    }

    const auto places = static_cast<int>(in.Number());
    const double rounded = torvessa::RoundReal(x, places);
    if (std::isnan(x)) FUZZ_CHECK(std::isnan(rounded));
    // A finite result keeps the sign, so -0.001 rounded to two places is -0.
    if (std::isfinite(rounded)) FUZZ_CHECK(std::signbit(rounded) == std::signbit(x));
    if (std::isfinite(x) && places >= -15 && places <= 15) {
        const double scale = std::pow(10.0, places);
        const double y =
            places >= 0 ? std::fabs(x) * scale : std::fabs(x) / std::pow(10.0, -places);
        // The bound holds only while the scaled value stays below 1e15, where half a unit is still
        // far above the double's resolution.
        if (y < 1e15) {
            // Half a unit of the last kept place, the 1e-12 nudge, and the rounding of y and of
            // the final division.
            const double bound = (0.5 + 1e-9 + 2 * Ulp(y)) / scale + 4 * Ulp(x) + 4 * Ulp(rounded);
            FUZZ_CHECK(std::fabs(rounded - x) <= bound);
        }
    }

    const double amount = ReadValue(in);
    const string simple = torvessa::AmountToChinese(amount, true);
    const string formal = torvessa::AmountToChinese(amount, false);
    static const string overflow = torvessa::Gbk("溢出");
    FUZZ_CHECK((simple == overflow) == (formal == overflow));
    // Both forms name the same digits and places with two-byte characters one for one, so their
    // lengths agree.
    FUZZ_CHECK(simple.size() == formal.size());
    // volatile makes the nudged product be stored as a double before modf splits it.
    const volatile double nudged = amount * 100 + 1e-12;
    double whole = 0;
    const double fraction = std::modf(nudged, &whole);
    // Half up on the fraction: 0.125 becomes 12.5 plus the nudge, which gives 13 cents.
    const double cents = fraction >= 0.5 ? whole + 1 : whole;
    if (cents >= 0 && cents <= 999999999999999.0) {
        const auto expected = static_cast<std::int64_t>(cents);
        for (const bool simplified : {true, false}) {
            int zeros = 0;
            const auto read = ReadAmount(simplified ? simple : formal, simplified, zeros);
            FUZZ_CHECK(read.has_value());
            FUZZ_CHECK(*read == expected);
            FUZZ_CHECK(zeros == InnerZeroRuns(expected));
        }
        static const string ending = torvessa::Gbk("整");
        const bool endsWhole =
            simple.size() >= 2 && simple.compare(simple.size() - 2, 2, ending) == 0;
        // The text ends in 整 exactly when the cents are positive with no fen digit: 120 does, 125
        // and 0 do not.
        FUZZ_CHECK(endsWhole == (expected > 0 && expected % 10 == 0));
    } else if (cents > 999999999999999.0) {
        // Above 999999999999999 cents the simplified form must report overflow.
        FUZZ_CHECK(simple == overflow);
    }
}
