// Cutting fields out of answers, deleting substrings, \u escapes, and radix conversion.
#include "text/extract.h"

#include <gmpxx.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/codepage.h"
#include "text/gbk_literal.h"
#include "text/icu_converter.h"
#include "text/numbers.h"
#include "text/text_ops.h"

namespace torvessa {
namespace {

constexpr std::string_view kDigitAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kEscapeMarker = "\\u";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsHexDigit(char c) { return HexValue(c) >= 0; }

// One \u escape as found in the input, with what it decodes to. Kept small and free of heap
// blocks: a page may hold hundreds of thousands of escapes.
struct Escape {
    std::size_t at;        // byte offset of the backslash
    std::uint8_t rawSize;  // the escape as it stands in the input, up to six bytes
    std::uint8_t decodedSize;
    std::array<char, 2> decoded;  // a code unit's text is at most one two-byte character

    std::string_view Raw(const Text& text) const {
        return std::string_view(text).substr(at, rawSize);
    }
    std::string_view Decoded() const { return {decoded.data(), decodedSize}; }
};

// Decodes escapes, remembering each code unit's text: answers repeat the same characters.
class EscapeDecoder {
  public:
    Text Decode(const Text& raw) {
        Text hex = TextRight(raw, 4);
        if (hex.size() == 4 && IsHexDigit(hex[0]) && IsHexDigit(hex[1]) && IsHexDigit(hex[2]) &&
            IsHexDigit(hex[3])) {
            const int unit = (HexValue(hex[0]) << 12) | (HexValue(hex[1]) << 8) |
                             (HexValue(hex[2]) << 4) | HexValue(hex[3]);
            auto [it, added] = known_.try_emplace(unit);
            if (added) it->second = CodeUnitToText(unit);
            return it->second;
        }
        return CodeUnitToText(TextToInt(ConvertRadix(hex, 16, 10)));
    }

  private:
    std::unordered_map<int, Text> known_;
};

bool IsFullEscape(std::string_view raw) {
    return raw.size() == 6 && IsHexDigit(raw[2]) && IsHexDigit(raw[3]) && IsHexDigit(raw[4]) &&
           IsHexDigit(raw[5]);
}

// Whether replacing the escape at `at` by `decoded` can never help form another escape. A new
// escape would have to start at a backslash: one that the replacement brings (only a lone "\"
// does; the second byte of a two-byte character is no character start), or one at most five
// bytes before it whose escape then runs into the replacement or, past a deletion, beyond it.
// Two-byte replacements cannot sit inside an escape at all.
bool IsInert(const Text& text, std::size_t at, std::string_view decoded) {
    if (decoded.size() == 2) return true;
    if (decoded == "\\") return false;
    const std::size_t from = at >= 5 ? at - 5 : 0;
    return text.find('\\', from) >= at;
}

}  // namespace

Text TextBetween(const Text& text, const Text& startMarker, const Text& endMarker) {
    const Count a = FindText(text, startMarker, 1, Case::Sensitive);
    if (a == -1) return {};
    const Text rest = TextRight(text, TextLength(text) - a - TextLength(startMarker) + 1);
    const Count b = FindText(rest, endMarker, 1, Case::Sensitive);
    if (b == -1) return {};
    return TextLeft(rest, b - 1);
}

Text RemoveAllOf(const Text& text, const Text& s1, const Text& s2, const Text& s3, const Text& s4,
                 const Text& s5, const Text& s6, const Text& s7, const Text& s8, const Text& s9,
                 const Text& s10) {
    // Works on the caller's text until the first deletion, so a page is not copied for nothing.
    const Text* current = &text;
    Text out;
    for (const Text* s : {&s1, &s2, &s3, &s4, &s5, &s6, &s7, &s8, &s9, &s10}) {
        if (s->empty()) continue;
        out = ReplaceSubtext(*current, *s, {}, std::nullopt, std::nullopt, Case::Sensitive);
        current = &out;
    }
    if (current == &out) return out;
    return text;
}

// Each escape found in the input is replaced everywhere in the working text, in input order.
// Done literally that costs a pass over the text per escape. When every escape is a plain
// \uXXXX whose replacement cannot take part in another escape, no step can create or disturb an
// occurrence of another, and the outcome is the same as decoding every escape where it stands:
// that single pass is taken. A short escape at the very end is applied afterwards, literally.
// Anything else falls back to the literal steps.
Text UnescapeUnicode(const Text& text) {
    const Text marker(kEscapeMarker);
    std::vector<Escape> escapes;
    EscapeDecoder decoder;
    for (Count a = FindText(text, marker, 1, Case::Ignore); a != -1;
         a = FindText(text, marker, a + 1, Case::Ignore)) {
        const Text raw = TextMiddle(text, a, 6);
        const Text decoded = decoder.Decode(raw);
        Escape e{static_cast<std::size_t>(a - 1),
                 static_cast<std::uint8_t>(raw.size()),
                 static_cast<std::uint8_t>(std::min<std::size_t>(decoded.size(), 2)),
                 {}};
        decoded.copy(e.decoded.data(), e.decodedSize);
        escapes.push_back(e);
    }
    if (escapes.empty()) return text;

    const Escape& last = escapes.back();
    const bool shortLast = !IsFullEscape(last.Raw(text)) && last.rawSize < 6;
    const std::size_t full = escapes.size() - (shortLast ? 1 : 0);
    bool simple = true;
    for (std::size_t k = 0; k < full && simple; ++k) {
        const Escape& e = escapes[k];
        simple = IsFullEscape(e.Raw(text)) && IsInert(text, e.at, e.Decoded());
    }

    if (!simple) {
        Text result = text;
        for (const Escape& e : escapes) {
            result = ReplaceSubtext(result, Text(e.Raw(text)), Text(e.Decoded()), std::nullopt,
                                    std::nullopt, Case::Ignore);
        }
        return result;
    }
    Text result;
    result.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t k = 0; k < full; ++k) {
        result.append(text, pos, escapes[k].at - pos).append(escapes[k].Decoded());
        pos = escapes[k].at + 6;
    }
    result.append(text, pos);
    if (shortLast) {
        result = ReplaceSubtext(result, Text(last.Raw(text)), Text(last.Decoded()), std::nullopt,
                                std::nullopt, Case::Ignore);
    }
    return result;
}

Text DecodeJsonEscapes(const Text& text) {
    const auto hexUnit = [&text](std::size_t at) -> int {
        if (at + 4 > text.size()) return -1;
        int unit = 0;
        for (std::size_t k = at; k < at + 4; ++k) {
            const int v = HexValue(text[k]);
            if (v < 0) return -1;
            unit = (unit << 4) | v;
        }
        return unit;
    };
    Text out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // A GBK trail byte may be 0x5C, so a two-byte character is passed over whole.
        if (static_cast<unsigned char>(c) >= 0x80) {
            out.append(text, i, std::min<std::size_t>(2, text.size() - i));
            i += 2;
            continue;
        }
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            ++i;
            continue;
        }
        const char e = text[i + 1];
        i += 2;
        if (e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
            out += ' ';
            continue;
        }
        const int unit = e == 'u' ? hexUnit(i) : -1;
        if (unit < 0) {  // not an escape JSON knows: the backslash goes, the character stays
            if (static_cast<unsigned char>(e) < 0x80)
                out += e;
            else
                --i;
            continue;
        }
        i += 4;
        std::uint32_t point = static_cast<std::uint32_t>(unit);
        if (U16_IS_LEAD(unit) && i + 6 <= text.size() && text[i] == '\\' && text[i + 1] == 'u') {
            const int trail = hexUnit(i + 2);
            if (trail >= 0 && U16_IS_TRAIL(trail)) {
                point = U16_GET_SUPPLEMENTARY(unit, trail);
                i += 6;
            }
        }
        if (point == 0) continue;
        if (point < 0x20 || point == 0x7F) {
            out += ' ';
        } else if (point < 0x80) {
            out += static_cast<char>(point);
        } else if (U_IS_SURROGATE(point)) {
            out += '?';
        } else {
            Bytes units;
            const auto put = [&units](std::uint32_t u) {
                units.push_back(static_cast<unsigned char>(u & 0xFF));
                units.push_back(static_cast<unsigned char>(u >> 8));
            };
            if (point > 0xFFFF) {
                put(U16_LEAD(point));
                put(U16_TRAIL(point));
            } else {
                put(point);
            }
            put(0);
            out += Utf16ToCodePage(units, kCodePageGbk);
        }
    }
    return out;
}

Text ConvertRadix(Text& digits, std::int32_t sourceBase, std::int32_t targetBase) {
    if (sourceBase < 2 || sourceBase > 36 || targetBase < 2 || targetBase > 36) {
        return GbkConstant("参数错误-进制只能在2-36之间");
    }
    digits = ToUpperCase(ToHalfWidth(digits));
    const std::string_view allowed = kDigitAlphabet.substr(0, static_cast<std::size_t>(sourceBase));
    for (const char c : digits) {
        if (allowed.find(c) == std::string_view::npos) {
            const Text numeral = AmountToChinese(sourceBase, true);
            return Gbk("参数错误-") + digits + Gbk("不是一个有效的") +
                   numeral.substr(0, numeral.size() - 4) + Gbk("进制数！");
        }
    }
    if (sourceBase == targetBase) return digits;
    if (digits.empty()) return "0";
    mpz_class value;
    if (value.set_str(digits, sourceBase) != 0) return "0";
    return value.get_str(-targetBase);
}

Text CodeUnitToText(std::int32_t codeUnit) {
    const auto unit = static_cast<UChar>(static_cast<std::uint32_t>(codeUnit) & 0xFFFFu);
    if (unit == 0 || U16_IS_SURROGATE(unit)) return {};
    UConverter* converter = ThreadConverter(Charset::Gbk);
    if (converter == nullptr) return {};
    UErrorCode status = U_ZERO_ERROR;
    UConverterFromUCallback oldCallback = nullptr;
    const void* oldContext = nullptr;
    // A character without a GBK form gives nothing, as with a zero byte for substitute.
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_SKIP, nullptr, &oldCallback, &oldContext,
                          &status);
    std::array<char, 4> out{};
    const int32_t n = ucnv_fromUChars(converter, out.data(), 2, &unit, 1, &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
    // The character is written over a buffer of two blanks, then trimmed: a one-byte form at 0x80
    // or above (the euro sign) reads as a lead byte with its blank and so keeps that blank.
    Text buffer = BlankText(2);
    buffer.replace(0, static_cast<std::size_t>(std::clamp(n, 0, 2)), out.data(),
                   static_cast<std::size_t>(std::clamp(n, 0, 2)));
    return TrimEnd(buffer);
}

}  // namespace torvessa
