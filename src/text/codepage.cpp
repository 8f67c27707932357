// UTF-8 and Big5 answers turned into GBK through UTF-16 with ICU, sliced to ICU's 32-bit lengths,
// and traditional characters simplified through the table built from ICU's transliterator.
#include "text/codepage.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "text/codepage_tables.h"
#include "text/gbk_scan.h"
#include "text/icu_converter.h"
#include "text/text_ops.h"

namespace torvessa {
namespace {

// ICU takes 32-bit lengths and refuses spans near 2 GiB, so very large bodies go through in
// slices of this many bytes (or code units).
constexpr std::size_t kSlice = std::size_t{1} << 28;

// The conversions of whole bodies go through UTF-16 this many input bytes at a time, so that the
// code units, which take up to twice the body's size, are never all held at once.
constexpr std::size_t kPiece = std::size_t{1} << 16;

bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// How much of the UTF-8 bytes to decode next, at most `most` (at least 4): the cut comes before a
// byte that starts a sequence, so that no sequence, whole or ill-formed, spans it. A byte with
// three continuation bytes before it cannot belong to a sequence that started earlier, so it may
// take the cut too.
std::size_t Utf8SliceLength(std::string_view in, std::size_t most) {
    std::size_t slice = std::min(in.size(), most);
    if (slice < in.size()) {
        std::size_t cut = slice;
        while (cut > slice - 3 && IsContinuation(in[cut])) --cut;
        if (!IsContinuation(in[cut])) slice = cut;
    }
    return slice;
}

// When the output stops at its limit, a character cut in half would read as garbage later: its
// first half goes too.
void DropCutSurrogate(const UChar* begin, UChar** end) {
    if (*end > begin && U16_IS_LEAD((*end)[-1])) {
        --*end;
        **end = 0;
    }
}

// Decodes UTF-8 into [*target, limit) the way ICU's UTF-8 converter does (U+FFFD for each maximal
// ill-formed part), with ICU's string routine, which is over twice as fast as the converter loop.
// Returns false when the output did not fit; *target then points past what was written.
bool DecodeUtf8Into(std::string_view in, UChar** target, UChar* limit) {
    UChar* const begin = *target;
    while (!in.empty()) {
        const std::size_t slice = Utf8SliceLength(in, kSlice);
        const std::size_t room = std::min(static_cast<std::size_t>(limit - *target), kSlice);
        int32_t written = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8WithSub(*target, static_cast<int32_t>(room), &written, in.data(),
                             static_cast<int32_t>(slice), 0xFFFD, nullptr, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            *target += room;
            DropCutSurrogate(begin, target);
            return false;
        }
        if (U_FAILURE(status)) return false;
        *target += written;
        in.remove_prefix(slice);
    }
    return true;
}

// Every character without a form in the code page becomes its default character. ICU's own
// substitution drops the default-ignorable ones (a byte-order mark, a zero-width space) instead.
void SubstituteFromU(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32,
                     UConverterCallbackReason reason, UErrorCode* status) {
    if (reason > UCNV_IRREGULAR) return;
    *status = U_ZERO_ERROR;
    ucnv_cbFromUWriteSub(args, 0, status);
}

// Decodes all of `in` into [*target, limit) with the converter. Returns false when the output did
// not fit; *target then points past what was written.
bool DecodeInto(UConverter* converter, std::string_view in, UChar** target, UChar* limit) {
    UChar* const begin = *target;
    const char* source = in.data();
    const char* const sourceEnd = source + in.size();
    for (;;) {
        const char* sliceEnd =
            sourceEnd - source > static_cast<std::ptrdiff_t>(kSlice) ? source + kSlice : sourceEnd;
        UChar* targetSliceEnd =
            limit - *target > static_cast<std::ptrdiff_t>(kSlice) ? *target + kSlice : limit;
        const bool flush = sliceEnd == sourceEnd;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(converter, target, targetSliceEnd, &source, sliceEnd, nullptr,
                       static_cast<UBool>(flush), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            if (targetSliceEnd != limit) continue;
            DropCutSurrogate(begin, target);
            return false;
        }
        if (U_FAILURE(status)) return false;
        if (flush && source == sourceEnd) return true;
    }
}

// Encodes [source, sourceEnd) into [*target, limit) with the converter's current callback.
// Returns false when the conversion stopped early; *target then points past what was written.
bool EncodeInto(UConverter* converter, const UChar* source, const UChar* sourceEnd, char** target,
                char* limit) {
    for (;;) {
        const UChar* sliceEnd =
            sourceEnd - source > static_cast<std::ptrdiff_t>(kSlice) ? source + kSlice : sourceEnd;
        char* targetSliceEnd =
            limit - *target > static_cast<std::ptrdiff_t>(kSlice) ? *target + kSlice : limit;
        const bool flush = sliceEnd == sourceEnd;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_fromUnicode(converter, target, targetSliceEnd, &source, sliceEnd, nullptr,
                         static_cast<UBool>(flush), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && targetSliceEnd != limit) continue;
        if (U_FAILURE(status)) return false;
        if (flush && source == sourceEnd) return true;
    }
}

}  // namespace

// The same as Utf16ToCodePage(Utf16FromCodePage(text), kCodePageGbk), piece by piece: the units
// are decoded under the same budget (the characters of the text read as GBK) and encoded at once,
// so a large body costs its result and no more.
Text Utf8ToAnsi(const Text& text) {
    const GbkReading reading = ReadAsGbk(text);
    std::string_view in = reading.text;
    const GbkEncodeTable& table = TheGbkEncodeTable();
    if (in.empty() || !table.usable) return {};
    std::size_t budget = reading.characters;
    // A byte decodes to at most one unit (a four-byte sequence to two), so a piece always fits.
    const auto units = std::make_unique_for_overwrite<UChar[]>(kPiece);
    const auto bytes = std::make_unique_for_overwrite<char[]>(2 * kPiece);
    Text out;
    // No character takes more bytes in GBK than in UTF-8, nor does a substituted sequence.
    out.reserve(in.size());
    while (!in.empty() && budget > 0) {
        const std::size_t slice = Utf8SliceLength(in, kPiece);
        int32_t written = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8WithSub(units.get(), static_cast<int32_t>(kPiece), &written, in.data(),
                             static_cast<int32_t>(slice), 0xFFFD, nullptr, &status);
        if (U_FAILURE(status)) break;
        auto count = static_cast<std::size_t>(written);
        const bool full = count >= budget;
        if (full) {
            count = budget;
            // A character cut in half by the budget would read as garbage: its first half goes.
            if (count < static_cast<std::size_t>(written) && U16_IS_LEAD(units[count - 1])) {
                --count;
            }
        }
        budget -= std::min(budget, static_cast<std::size_t>(written));
        const Encoded encoded = EncodeGbk(table, units.get(), units.get() + count, bytes.get(),
                                          Unencodable::Substitute);
        out.append(bytes.get(), encoded.bytes);
        in.remove_prefix(slice);
    }
    return out;
}

Bytes Utf16FromCodePage(const Text& text, std::int32_t codePage) {
    const GbkReading reading = ReadAsGbk(text);
    const std::string_view in = reading.text;
    if (in.empty()) return {};
    // The buffer is sized by the text read as GBK, whatever the code page: well-formed UTF-8 never
    // needs more, and malformed input keeps what fitted.
    const std::size_t units = reading.characters + 1;
    Bytes buffer(units * 2);
    // The last unit stays zero even when the text did not fit, so the buffer is always terminated.
    auto* target = reinterpret_cast<UChar*>(buffer.data());
    UChar* const limit = target + (units - 1);
    switch (codePage) {
        case kCodePageUtf8:
            DecodeUtf8Into(in, &target, limit);
            break;
        case kCodePageGbk:
        case kCodePageBig5:
            if (UConverter* converter = QuestionMarkConverter(
                    codePage == kCodePageGbk ? Charset::Gbk : Charset::Big5)) {
                DecodeInto(converter, in, &target, limit);
            }
            break;
        default:
            break;  // a code page we do not convert leaves the buffer blank
    }
    return buffer;
}

Text Utf16ToCodePage(const Bytes& units, std::int32_t codePage) {
    const std::size_t count = UnitsBeforeZero(units);
    if (count == 0) return {};
    const auto* source = reinterpret_cast<const UChar*>(units.data());
    if (codePage == kCodePageGbk) {
        const GbkEncodeTable& table = TheGbkEncodeTable();
        if (!table.usable) return {};
        Text out(count * 2, ' ');
        out.resize(
            EncodeGbk(table, source, source + count, out.data(), Unencodable::Substitute).bytes);
        return out;
    }
    if (codePage != kCodePageBig5 && codePage != kCodePageUtf8) return {};
    UConverter* converter =
        ThreadConverter(codePage == kCodePageBig5 ? Charset::Big5 : Charset::Utf8);
    if (converter == nullptr) return {};
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setFromUCallBack(converter, SubstituteFromU, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return {};
    // ICU's largest output per code unit always has room, so the substitute is never cut off.
    Text out(count * static_cast<std::size_t>(ucnv_getMaxCharSize(converter)), ' ');
    char* target = out.data();
    EncodeInto(converter, source, source + count, &target, out.data() + out.size());
    out.resize(static_cast<std::size_t>(target - out.data()));
    return out;
}

Text Big5ToGbkSimplified(const Text& text) {
    Text gbk = Big5ToGbk(text);
    SimplifyInPlace(gbk.data(), gbk.size());
    return gbk;
}

Text Big5ToGbk(const Text& text) {
    const std::string_view in = UpToZero(text);
    if (in.empty()) return {};
    UConverter* big5 = QuestionMarkConverter(Charset::Big5);
    const GbkEncodeTable& table = TheGbkEncodeTable();
    if (big5 == nullptr || !table.usable) return {};

    // Decoded and encoded piece by piece; the converter carries a sequence cut by a piece's end
    // over to the next. Big5 maps into the BMP only and a bad sequence reads as one "?", so a byte
    // gives at most one code unit; the carried byte may add one more.
    constexpr std::size_t kUnits = kPiece + 1;
    const auto units = std::make_unique_for_overwrite<UChar[]>(kUnits);
    const auto bytes = std::make_unique_for_overwrite<char[]>(2 * kUnits);
    Text out;
    // A character takes as many bytes in GBK as in Big5, and a bad sequence's "?" fewer.
    out.reserve(in.size());
    const char* source = in.data();
    const char* const end = in.data() + in.size();
    for (;;) {
        const char* const pieceEnd =
            end - source > static_cast<std::ptrdiff_t>(kPiece) ? source + kPiece : end;
        const bool flush = pieceEnd == end;
        UChar* target = units.get();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(big5, &target, units.get() + kUnits, &source, pieceEnd, nullptr,
                       static_cast<UBool>(flush), &status);
        // A character without a GBK form ends the text; what came before it is kept.
        const Encoded encoded =
            EncodeGbk(table, units.get(), target, bytes.get(), Unencodable::Stop);
        out.append(bytes.get(), encoded.bytes);
        if (encoded.stopped) break;
        if (status == U_BUFFER_OVERFLOW_ERROR) continue;
        if (U_FAILURE(status) || (flush && source == end)) break;
    }
    return out;
}

Text TraditionalToSimplified(const Text& text) {
    const std::string_view in = UpToZero(text);
    Text out(in);
    SimplifyInPlace(out.data(), out.size());
    return out;
}

}  // namespace torvessa
