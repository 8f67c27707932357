// Number rules: the one real-to-text form, the nudged rounding, the text readers and money
// amounts in Chinese numerals.
#include "text/numbers.h"

#include <locale.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/gbk_literal.h"
#include "text/text_ops.h"

namespace torvessa {
namespace {

// A space or one of the C0 controls tab, newline, vertical tab, form feed and carriage return
// (0x09..0x0D).
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Rounds a digit string half up to `keep` digits; a carry past the first digit adds one and
// bumps the exponent.
void RoundDigitsHalfUp(std::string& digits, std::size_t keep, int& exponent) {
    // Keeps exactly `keep` digits. Example: "1949" to 2 digits reads digits[2] = '4' and stays
    // "19"; "1951" carries into "20".
    if (digits.size() <= keep) return;
    const bool up = digits[keep] >= '5';
    digits.resize(keep);
    if (!up) return;
    std::size_t i = keep;
    while (i > 0) {
        --i;
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    // Every kept digit was 9 and is now '0'. Inserting '1' and dropping the last digit keeps the
    // length, so "999" to 2 digits becomes "10" with the exponent one higher.
    digits.insert(digits.begin(), '1');
    digits.pop_back();
    ++exponent;
}

// The significant digits and decimal exponent of a positive finite value, rounded half up on the
// exact binary value to 17 digits.
std::string SeventeenDigits(double magnitude, int& exponent) {
    char buf[64];
    // "%.40e" prints one digit before the point and forty after. The loop gathers these 41 digits
    // without the point, and atoi reads the exponent after 'e'.
    std::snprintf(buf, sizeof buf, "%.40e", magnitude);
    std::string digits;
    const char* p = buf;
    for (; *p != 'e'; ++p) {
        if (IsDigit(*p)) digits.push_back(*p);
    }
    exponent = std::atoi(p + 1);
    // Digits printed to 41 places were themselves rounded; only a printed exact half at the 18th
    // digit could hide a value just below the half, so look at every digit then.
    if (digits[17] == '5' && digits.find_first_not_of('0', 18) == std::string::npos) {
        // The 1070 digits after the point, the one before it, the point, an exponent such as
        // "e-324" and the terminator all fit in 1100 bytes.
        std::vector<char> exact(1100);
        std::snprintf(exact.data(), exact.size(), "%.1070e", magnitude);
        std::string all;
        for (const char* q = exact.data(); *q != 'e'; ++q) {
            if (IsDigit(*q)) all.push_back(*q);
        }
        // The long expansion replaces the 41 digits, so the rounding below decides on digits past
        // the 18th.
        digits = all;
    }
    RoundDigitsHalfUp(digits, 17, exponent);
    return digits;
}

// A double exponent, so that the magnitude of the most negative int does not overflow.
double PowerOfTen(double places) { return std::pow(10.0, places); }

// Steps 3 and 4 of the rounding: the 1e-12 nudge, then halves up.
double NudgedRound(double y) {
    // Storing through volatile rounds the sum to a double before modf sees it. For a non-negative
    // y, modf's fraction lies in [0, 1). Example: 2.4999999999999996 becomes 2.5000000000009996,
    // fraction >= 0.5, answer 3.
    const volatile double v = y + 1e-12;
    double whole = 0;
    const double fraction = std::modf(v, &whole);
    return fraction >= 0.5 ? whole + 1 : whole;
}

locale_t CLocale() {
    // Made once and kept, so strtod_l always reads '.' as the decimal point whatever locale the
    // process has set.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Reads sign and decimal digits with wrapping arithmetic in the width of T.
template <typename Unsigned>
Unsigned ReadWrappingInteger(const Text& text) {
    // Reading stops at the first non-digit, and no digits give 0. Unsigned arithmetic wraps modulo
    // 2^N: "4294967296" read in 32 bits is 0, and "-1" is 0 - 1 = 0xFFFFFFFF.
    const Text folded = ToHalfWidth(text);
    std::size_t i = 0;
    while (i < folded.size() && IsSpace(folded[i])) ++i;
    bool negative = false;
    if (i < folded.size() && (folded[i] == '+' || folded[i] == '-')) negative = folded[i++] == '-';
    Unsigned value = 0;
    for (; i < folded.size() && IsDigit(folded[i]); ++i) {
        value = static_cast<Unsigned>(value * 10u + static_cast<Unsigned>(folded[i] - '0'));
    }
    return negative ? static_cast<Unsigned>(Unsigned{0} - value) : value;
}

}  // namespace

Text IntToText(std::int64_t value) { return std::to_string(value); }

Text RealToText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Zero is settled here because SeventeenDigits needs a positive value; "-0" keeps the sign of
    // a negative zero.
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    int exponent = 0;
    // Two roundings: to 17 digits on the exact value, then to 13 on those digits. Example 0.1:
    // 1.00000000000000005551e-1 gives "10000000000000001", then "1000000000000"; trimming leaves
    // "1" with exponent -1, so the answer is "0.1".
    std::string digits = SeventeenDigits(std::fabs(value), exponent);
    RoundDigitsHalfUp(digits, 13, exponent);
    digits.erase(digits.find_last_not_of('0') + 1);

    // Built with append: GCC 12 misreports operator+ chains on strings here (-Wrestrict).
    Text out;
    if (value < 0) out.push_back('-');
    // The exponent is written with at least three digits: 1e13 gives "1e+013" and 0.000015 gives
    // "1.5e-005".
    if (exponent < -4 || exponent >= 13) {
        out.push_back(digits[0]);
        if (digits.size() > 1) out.append(".").append(digits, 1);
        char buf[16];
        std::snprintf(buf, sizeof buf, "e%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return out.append(buf);
    }
    if (exponent < 0) {
        // -exponent - 1 zeros follow the point: 0.00123 has exponent -3 and becomes "0." then "00"
        // then "123".
        return out.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
    }
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    // Whole numbers are padded up to the point: 120000 has digits "12" and whole 6, giving
    // "120000". Otherwise the point goes after `whole` digits: "12345" with whole 3 gives
    // "123.45".
    if (digits.size() <= whole) return out.append(digits).append(whole - digits.size(), '0');
    return out.append(digits, 0, whole).append(".").append(digits, whole);
}

Text BoolToText(bool value) { return value ? GbkConstant("真") : GbkConstant("假"); }

std::int32_t TextToInt(const Text& text) {
    // Converting the wrapped unsigned value to int32 keeps its bit pattern, so 0xFFFFFFFF becomes
    // -1.
    return static_cast<std::int32_t>(ReadWrappingInteger<std::uint32_t>(text));
}

std::int64_t TextToInt64(const Text& text) {
    return static_cast<std::int64_t>(ReadWrappingInteger<std::uint64_t>(text));
}

double TextToReal(const Text& text) {
    const Text s = ToHalfWidth(text);
    std::size_t i = 0;
    while (i < s.size() && IsSpace(s[i])) ++i;
    std::string number;
    // Only the accepted prefix is copied into a plain C number. An exponent marker e, E, d or D is
    // written as 'e' and kept only when digits follow it, so "1.5e" reads 1.5 and "2d3" reads
    // 2000.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) number.push_back(s[i++]);
    std::size_t mantissaDigits = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i, ++mantissaDigits) number.push_back(s[i]);
    if (i < s.size() && s[i] == '.') {
        number.push_back(s[i++]);
        for (; i < s.size() && IsDigit(s[i]); ++i, ++mantissaDigits) number.push_back(s[i]);
    }
    // With no digit before or after the point ("", ".", "-") the answer is 0 and strtod_l is not
    // called.
    if (mantissaDigits == 0) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent.push_back(s[j++]);
        const std::size_t digitsFrom = j;
        for (; j < s.size() && IsDigit(s[j]); ++j) exponent.push_back(s[j]);
        if (j > digitsFrom) number += exponent;
    }
    return strtod_l(number.c_str(), nullptr, CLocale());
}

float TextToFloat(const Text& text) { return static_cast<float>(TextToReal(text)); }

std::int32_t RealToInt(double value) {
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    // Only values in [-2^63, 2^63) are truncated to 64 bits. The unsigned casts then keep the low
    // 32 bits, so 4294967297.9 gives 1 and -1.5 gives -1.
    if (std::isnan(value) || value >= kLimit || value < -kLimit) return 0;
    const auto whole = static_cast<std::int64_t>(value);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole)));
}

double RoundReal(double value, int places) {
    // Rounding works on the magnitude and puts the sign back afterwards, so halves go away from
    // zero: -2.5 gives -3.
    if (value == 0 || std::isnan(value)) return value;
    const double magnitude = std::fabs(value);
    double y = magnitude;
    // Example RoundReal(1.005, 2): 1.005 * 100 is 100.49999999999999, the nudge lifts it past the
    // half to 101, and the answer is 1.01. Negative places divide first: RoundReal(1250, -2) gives
    // 12.5, then 13, then 1300.
    if (places > 0) y = magnitude * PowerOfTen(places);
    if (places < 0) y = magnitude / PowerOfTen(-static_cast<double>(places));
    const double whole = NudgedRound(y);
    double result = whole;
    if (places > 0) result = whole / PowerOfTen(places);
    if (places < 0) result = whole * PowerOfTen(-static_cast<double>(places));
    return value < 0 ? -result : result;
}

Text AmountToChinese(double value, bool simplified) {
    const double cents = NudgedRound(value * 100);
    // NaN and negative cents fail !(cents >= 0). The limit keeps n to at most 15 digits, places
    // 0..14, so place - 3 stays inside the 12 characters of places.
    if (!(cents >= 0) || cents > 999999999999999.0) return GbkConstant("溢出");
    auto n = static_cast<std::int64_t>(cents);

    // References into the kept constants, so these hold nothing that a destructor would free.
    struct Numerals {
        const Text &digits, &places, &yuan, &jiao, &fen, &whole;
    };
    static const Numerals simple{GbkConstant("零一二三四五六七八九"),
                                 GbkConstant("十百千万十百千亿十百千万"),
                                 GbkConstant("元"),
                                 GbkConstant("角"),
                                 GbkConstant("分"),
                                 GbkConstant("整")};
    static const Numerals formal{GbkConstant("零壹贰叁肆伍陆柒捌玖"),
                                 GbkConstant("拾佰仟万拾佰仟亿拾佰仟万"),
                                 GbkConstant("元"),
                                 GbkConstant("角"),
                                 GbkConstant("分"),
                                 GbkConstant("整")};
    const Text& wan = GbkConstant("万");
    const Text& yi = GbkConstant("亿");
    const Numerals& nm = simplified ? simple : formal;
    // Each GBK numeral is two bytes, so numeral d is bytes 2d and 2d + 1.
    auto digit = [&](int d) { return nm.digits.substr(static_cast<std::size_t>(d) * 2, 2); };
    if (n == 0) return digit(0);

    // Pieces are produced from the lowest place upward and read back in reverse.
    std::vector<Text> pieces;
    auto put = [&](const Text& piece) { pieces.push_back(piece); };
    // A zero cents digit ends the amount with "整". It is pushed first and so read last: 1000 cents
    // gives 整, 元, 十, 一, read back as "一十元整".
    if (n % 10 == 0) put(nm.whole);
    bool yuanWritten = false;
    bool groupStarted = false;
    int below = -1;
    for (int place = 0; n > 0; ++place, n /= 10) {
        const int d = static_cast<int>(n % 10);
        // Places 6 and 10 begin the 万 and 亿 groups. The group word is written once, at the group's
        // lowest nonzero digit: at place 6 or 10 the places text supplies it itself, and otherwise
        // 万 or 亿 is put here. Example: 200000000 cents is 二百万元整.
        if (place == 6 || place == 10) groupStarted = false;
        if (d == 0) {
            // "零" is written only when the place below was nonzero, so a run of zeros gives one
            // "零" and trailing zeros give none: 100100 cents is "一千零一元整".
            if (below > 0) put(digit(0));
        } else if (place < 2) {
            put(digit(d) + (place == 0 ? nm.fen : nm.jiao));
        } else {
            if (!yuanWritten) {
                put(nm.yuan);
                yuanWritten = true;
            }
            if (place >= 6 && !groupStarted) {
                groupStarted = true;
                if (place >= 7 && place <= 9) put(wan);
                if (place >= 11) put(yi);
            }
            if (place >= 3) put(nm.places.substr(static_cast<std::size_t>(place - 3) * 2, 2));
            put(digit(d));
        }
        below = d;
    }
    Text out;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) out += *it;
    return out;
}

// An empty list gives 0.
std::int32_t BitOr(std::initializer_list<std::int32_t> values) {
    std::int32_t result = 0;
    for (const std::int32_t v : values) result |= v;
    return result;
}

}  // namespace torvessa
