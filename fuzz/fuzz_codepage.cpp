// Fuzzes the code-page conversions against ICU converting one character at a time, through round
// trips, and for TraditionalToSimplified's promise to keep every byte where it was.
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "text/codepage.h"

namespace {

using std::string;
using std::u16string;
using torvessa::Bytes;

string UpToZero(const string& text) { return text.substr(0, text.find('\0')); }

bool IsGbkLead(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x81 && b <= 0xFE;
}

std::size_t GbkCharacters(const string& text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count)
        i += IsGbkLead(text[i]) && i + 1 < text.size() ? 2 : 1;
    return count;
}

bool IsPrefix(const string& a, const string& b) { return b.compare(0, a.size(), a) == 0; }

u16string UnitsBeforeZero(const Bytes& units) {
    u16string out;
    for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
        const auto unit = static_cast<char16_t>(units[i] | units[i + 1] << 8);
        if (unit == 0) break;
        out.push_back(unit);
    }
    return out;
}

Bytes ToBytes(const u16string& units) {
    Bytes out;
    for (const char16_t u : units) {
        out.push_back(static_cast<unsigned char>(u & 0xFF));
        out.push_back(static_cast<unsigned char>(u >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

struct ConverterClose {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// GBK of each character on its own through ICU, "?" for one without a form.
string EncodeGbkByCharacter(const u16string& units) {
    static const std::unique_ptr<UConverter, ConverterClose> gbk = [] {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* c = ucnv_open("windows-936-2000", &status);
        ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        return std::unique_ptr<UConverter, ConverterClose>(c);
    }();
    string out;
    for (std::size_t i = 0; i < units.size();) {
        const std::size_t begin = i;
        UChar32 c = 0;
        U16_NEXT(units.data(), i, units.size(), c);
        char bytes[8];
        UErrorCode status = U_ZERO_ERROR;
        ucnv_resetFromUnicode(gbk.get());
        const int32_t n = ucnv_fromUChars(gbk.get(), bytes, sizeof bytes,
                                          reinterpret_cast<const UChar*>(units.data() + begin),
                                          static_cast<int32_t>(i - begin), &status);
        // ICU skips default-ignorable characters without a form; they too have none.
        out +=
            U_FAILURE(status) || n == 0 ? string("?") : string(bytes, static_cast<std::size_t>(n));
    }
    return out;
}

// The UTF-16 of UTF-8 bytes, ill-formed parts as U+FFFD; whether they were all well-formed.
u16string DecodeUtf8(const string& bytes, bool& wellFormed) {
    u16string out(bytes.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    int32_t substitutions = 0;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                         &length, bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD,
                         &substitutions, &status);
    wellFormed = U_SUCCESS(status) && substitutions == 0;
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

void CheckUtf8ToAnsi(const string& text) {
    const string in = UpToZero(text);
    const string gbk = torvessa::Utf8ToAnsi(text);
    // The conversion goes piece by piece; the two steps it stands for must give the same bytes.
    FUZZ_CHECK(gbk ==
               torvessa::Utf16ToCodePage(torvessa::Utf16FromCodePage(text, torvessa::kCodePageUtf8),
                                         torvessa::kCodePageGbk));
    bool wellFormed = false;
    const string expected = EncodeGbkByCharacter(DecodeUtf8(in, wellFormed));
    // Malformed input may not fit the buffer sized by the GBK reading; what fitted must be right.
    FUZZ_CHECK(IsPrefix(gbk, expected));
    if (wellFormed) FUZZ_CHECK(gbk == expected);
    bool ascii = true;
    for (const char c : in) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) FUZZ_CHECK(gbk == in);
}

void CheckBufferSize(const string& text, std::int32_t codePage) {
    const string in = UpToZero(text);
    const Bytes units = torvessa::Utf16FromCodePage(text, codePage);
    if (in.empty()) {
        FUZZ_CHECK(units.empty());
        return;
    }
    FUZZ_CHECK(units.size() == 2 * (GbkCharacters(in) + 1));
    FUZZ_CHECK(units[units.size() - 1] == 0 && units[units.size() - 2] == 0);
}

void CheckRoundTrips(const u16string& units) {
    const string gbk = torvessa::Utf16ToCodePage(ToBytes(units), torvessa::kCodePageGbk);
    FUZZ_CHECK(gbk == EncodeGbkByCharacter(units));
    // What GBK can hold decodes to one unit per character and encodes to the same bytes again.
    const Bytes back = torvessa::Utf16FromCodePage(gbk, torvessa::kCodePageGbk);
    FUZZ_CHECK(torvessa::Utf16ToCodePage(back, torvessa::kCodePageGbk) == gbk);

    const string utf8 = torvessa::Utf16ToCodePage(ToBytes(units), torvessa::kCodePageUtf8);
    bool wellFormed = false;
    const u16string decoded = DecodeUtf8(utf8, wellFormed);
    FUZZ_CHECK(wellFormed);
    bool paired = true;
    for (std::size_t i = 0; i < units.size() && paired;) {
        UChar32 c = 0;
        U16_NEXT(units.data(), i, units.size(), c);
        paired = !U_IS_SURROGATE(c);
    }
    if (paired) {
        FUZZ_CHECK(decoded == units);
        FUZZ_CHECK(UnitsBeforeZero(torvessa::Utf16FromCodePage(utf8, torvessa::kCodePageUtf8)) ==
                   units);
    }
}

void CheckBig5(const string& text) {
    const string in = UpToZero(text);
    const string gbk = torvessa::Big5ToGbk(text);
    FUZZ_CHECK(gbk.size() <= 2 * in.size());
    // The substituting path writes "?" where Big5ToGbk stops; either may be the shorter one, the
    // other path's buffer being sized by the GBK reading of the Big5 bytes.
    const string substituted = torvessa::Utf16ToCodePage(
        torvessa::Utf16FromCodePage(text, torvessa::kCodePageBig5), torvessa::kCodePageGbk);
    FUZZ_CHECK(IsPrefix(gbk, substituted) || IsPrefix(substituted, gbk));
    if (gbk.size() < substituted.size()) FUZZ_CHECK(substituted[gbk.size()] == '?');
    bool ascii = true;
    for (const char c : in) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) FUZZ_CHECK(gbk == in);
    FUZZ_CHECK(torvessa::Big5ToGbkSimplified(text).size() == gbk.size());
}

void CheckSimplified(const string& text) {
    const string in = UpToZero(text);
    const string out = torvessa::TraditionalToSimplified(text);
    FUZZ_CHECK(out.size() == in.size());
    for (std::size_t i = 0; i < in.size();) {
        if (IsGbkLead(in[i]) && i + 1 < in.size()) {
            FUZZ_CHECK(IsGbkLead(out[i]));
            i += 2;
        } else {
            FUZZ_CHECK(out[i] == in[i]);
            ++i;
        }
    }
}

}  // namespace

void fuzz::TestOneInput(Input& in) {
    const string text = in.Text();
    const string raw = in.Text();

    CheckUtf8ToAnsi(text);
    for (const std::int32_t codePage :
         {torvessa::kCodePageUtf8, torvessa::kCodePageGbk, torvessa::kCodePageBig5,
          static_cast<std::int32_t>(in.Number())}) {
        CheckBufferSize(text, codePage);
    }
    CheckBig5(text);
    CheckSimplified(text);

    // A field holds no zero byte, so 01 escapes one: 01 01 is 00, 01 02 is 01.
    string bytes;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == 1 && i + 1 < raw.size()) {
            bytes.push_back(static_cast<char>(raw[++i] - 1));
        } else {
            bytes.push_back(raw[i]);
        }
    }
    u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (unit == 0) break;  // the units end at the first zero one
        units.push_back(unit);
    }
    CheckRoundTrips(units);
}
