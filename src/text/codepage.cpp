// UTF-8 and Big5 answers turned into GBK through UTF-16 with ICU, and the traditional-to-simplified
// table that works on GBK text in place of the Windows locale mapping.
#include "text/codepage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utrans.h>

#include "text/icu_converter.h"

namespace torvessa {
namespace {

// ICU takes 32-bit lengths and refuses spans near 2 GiB, so very large bodies go through in
// slices of this many bytes (or code units).
constexpr std::size_t kSlice = std::size_t{1} << 28;

// How far ahead the loops over large bodies ask for memory, in bytes.
constexpr std::size_t kPrefetchDistance = 4096;

// The conversions of whole bodies go through UTF-16 this many input bytes at a time, so that the
// code units, which take up to twice the body's size, are never all held at once.
constexpr std::size_t kPiece = std::size_t{1} << 16;

bool IsGbkLead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// Every input is a text: it ends at its first zero byte, even if the string holds more.
std::string_view UpToZero(const Text& text) {
    const void* zero = std::memchr(text.data(), 0, text.size());
    const std::size_t length =
        zero == nullptr ? text.size()
                        : static_cast<std::size_t>(static_cast<const char*>(zero) - text.data());
    return {text.data(), length};
}

// One bit per byte of a 64-byte block for the bytes 0x81..0xFE, and one for the zero bytes.
struct BlockMasks {
    std::uint64_t leads = 0;
    std::uint64_t zeros = 0;
};

BlockMasks ClassifyBlock(const unsigned char* block) {
    BlockMasks masks;
#if defined(__SSE2__)
    for (int k = 0; k < 4; ++k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
        // Adding 0x7F moves 0x81..0xFE onto 0x00..0x7D and every other byte outside that range.
        const __m128i shifted = _mm_add_epi8(bytes, _mm_set1_epi8(0x7F));
        const __m128i lead = _mm_andnot_si128(_mm_cmplt_epi8(shifted, _mm_setzero_si128()),
                                              _mm_cmplt_epi8(shifted, _mm_set1_epi8(0x7E)));
        const __m128i zero = _mm_cmpeq_epi8(bytes, _mm_setzero_si128());
        masks.leads |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(lead))}
                       << (16 * k);
        masks.zeros |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(zero))}
                       << (16 * k);
    }
#else
    for (int j = 0; j < 64; ++j) {
        masks.leads |= std::uint64_t{IsGbkLead(block[j])} << j;
        masks.zeros |= std::uint64_t{block[j] == 0} << j;
    }
#endif
    return masks;
}

int PopCount(std::uint64_t bits) {
#if defined(__POPCNT__)
    return std::popcount(bits);
#else
    // Without the instruction std::popcount is a library call, which would halve the count's speed.
    bits -= (bits >> 1) & 0x5555555555555555;
    bits = (bits & 0x3333333333333333) + ((bits >> 2) & 0x3333333333333333);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<int>((bits * 0x0101010101010101) >> 56);
#endif
}

struct GbkReading {
    std::string_view text;     // up to the first zero byte
    std::size_t characters{};  // as GBK reads them
};

// Finds the end of the text and counts its characters read as GBK in one pass over a large body: a
// lead byte takes the byte after it along, whatever it is. A byte is taken along exactly when an
// odd run of lead bytes ends right before it, so 64 bytes are settled at once: the carry of one
// addition tells the parity of every run (the trick fast JSON parsers use for runs of
// backslashes).
GbkReading ReadAsGbk(const Text& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    constexpr std::uint64_t kEvenBits = 0x5555555555555555;
    std::size_t taken = 0;
    // 1 when the last block's final lead byte takes this block's first byte along.
    std::uint64_t firstTaken = 0;
    std::size_t i = 0;
    for (; i + 64 <= size; i += 64) {
        // So little work per block leaves too few loads in flight to keep up with memory.
        __builtin_prefetch(bytes + i + kPrefetchDistance);
        const BlockMasks masks = ClassifyBlock(bytes + i);
        if (masks.zeros != 0) break;  // the end is in this block: finished byte by byte below
        const std::uint64_t leads = masks.leads & ~firstTaken;
        const std::uint64_t afterLead = leads << 1 | firstTaken;
        const std::uint64_t oddRunStarts = leads & ~kEvenBits & ~afterLead;
        std::uint64_t runsFromEvenStarts = 0;
        const bool carry = __builtin_add_overflow(oddRunStarts, leads, &runsFromEvenStarts);
        taken +=
            static_cast<std::size_t>(PopCount((kEvenBits ^ (runsFromEvenStarts << 1)) & afterLead));
        firstTaken = carry ? 1 : 0;
    }
    const void* zero = std::memchr(bytes + i, 0, size - i);
    const std::size_t length =
        zero == nullptr ? size
                        : static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - bytes);
    std::size_t count = i - taken;
    // A lead byte that ended the last block takes its partner along; at the very end of the text
    // there is none, and the lead byte stays one character on its own.
    i += firstTaken;
    while (i < length) {
        i += (IsGbkLead(bytes[i]) && i + 1 < length) ? 2 : 1;
        ++count;
    }
    return {{text.data(), length}, count};
}

// Code units before the first zero unit (all of them when there is none); an odd last byte is no
// unit. Several units are tested at a time because the bodies this runs over are large.
std::size_t UnitsBeforeZero(const Bytes& units) {
    const std::size_t count = units.size() / 2;
    const unsigned char* data = units.data();
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= count; i += 16) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * i + 16));
        const __m128i zeros = _mm_or_si128(_mm_cmpeq_epi16(low, zero), _mm_cmpeq_epi16(high, zero));
        if (_mm_movemask_epi8(zeros) != 0) break;
    }
#else
    for (; i + 4 <= count; i += 4) {
        std::uint64_t word;
        std::memcpy(&word, data + 2 * i, sizeof word);
        constexpr std::uint64_t kLow = 0x0001000100010001;
        constexpr std::uint64_t kHigh = 0x8000800080008000;
        if (((word - kLow) & ~word & kHigh) != 0) break;
    }
#endif
    for (; i < count; ++i) {
        if (data[2 * i] == 0 && data[2 * i + 1] == 0) return i;
    }
    return count;
}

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
void DropCutSurrogate(UChar* begin, UChar** end) {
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
        ucnv_toUnicode(converter, target, targetSliceEnd, &source, sliceEnd, nullptr, flush,
                       &status);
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
        ucnv_fromUnicode(converter, target, targetSliceEnd, &source, sliceEnd, nullptr, flush,
                         &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && targetSliceEnd != limit) continue;
        if (U_FAILURE(status)) return false;
        if (flush && source == sourceEnd) return true;
    }
}

// The GBK form of every BMP code unit, read from ICU's converter one character at a time, once
// per process: walking this table encodes a large body about twice as fast as ICU's converter
// loop, with the same mapping. 0 means no form (the surrogates included); values below 0x100 are
// one byte, the others two, lead byte high.
struct GbkEncodeTable {
    bool usable = false;
    std::array<std::uint16_t, 65536> code{};
};

std::unique_ptr<GbkEncodeTable> BuildGbkEncodeTable() {
    auto table = std::make_unique<GbkEncodeTable>();
    ConverterPtr gbk = OpenConverter(Charset::Gbk);
    if (gbk == nullptr) return table;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setFromUCallBack(gbk.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return table;
    for (std::uint32_t unit = 1; unit < table->code.size(); ++unit) {
        if (U16_IS_SURROGATE(unit)) continue;
        const auto character = static_cast<UChar>(unit);
        char bytes[4];
        status = U_ZERO_ERROR;
        ucnv_resetFromUnicode(gbk.get());
        const int32_t written = ucnv_fromUChars(gbk.get(), bytes, 4, &character, 1, &status);
        if (U_FAILURE(status)) continue;
        if (written == 1) {
            table->code[unit] = static_cast<unsigned char>(bytes[0]);
        } else if (written == 2) {
            table->code[unit] = static_cast<std::uint16_t>(
                static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]));
        }
    }
    table->usable = true;
    return table;
}

// Process-wide tables are never freed: the process ends without waiting for its workers, and one
// of them may still be converting a body while static destructors run.
const GbkEncodeTable& TheGbkEncodeTable() {
    static std::once_flag once;
    static const GbkEncodeTable* table = nullptr;
    std::call_once(once, [] { table = BuildGbkEncodeTable().release(); });
    return *table;
}

enum class Unencodable { Substitute, Stop };

struct Encoded {
    std::size_t bytes = 0;  // written
    bool stopped = false;   // at a character without a GBK form
};

// Encodes units into GBK at `out`, which has room for two bytes per unit. A character without a
// GBK form becomes "?" (one for a surrogate pair, as ICU does) or ends the output.
Encoded EncodeGbk(const GbkEncodeTable& table, const UChar* source, const UChar* sourceEnd,
                  char* out, Unencodable unencodable) {
    char* const begin = out;
    while (source < sourceEnd) {
        const UChar unit = *source;
        const std::uint16_t code = table.code[unit];
        if (code == 0) [[unlikely]] {
            if (unencodable == Unencodable::Stop) break;
            *out++ = '?';
            const bool pair =
                U16_IS_LEAD(unit) && sourceEnd - source > 1 && U16_IS_TRAIL(source[1]);
            source += pair ? 2 : 1;
            continue;
        }
        // Both bytes are always stored (there is room); a one-byte form advances by one, so its
        // second byte is overwritten next or cut off at the end. No branch on the mix of widths.
        const bool twoBytes = code > 0xFF;
        out[0] = static_cast<char>(twoBytes ? code >> 8 : code);
        out[1] = static_cast<char>(code & 0xFF);
        out += twoBytes ? 2 : 1;
        ++source;
    }
    return {static_cast<std::size_t>(out - begin), source < sourceEnd};
}

// GBK two-byte code (lead << 8 | trail) to the code of its simplified form; identity where there
// is none. Built once per process because ICU's transliterator is slow to open and to call.
struct SimplifiedTable {
    bool usable = false;
    std::array<std::uint16_t, 65536> code{};
};

std::unique_ptr<SimplifiedTable> BuildSimplifiedTable() {
    auto table = std::make_unique<SimplifiedTable>();
    for (std::size_t i = 0; i < table->code.size(); ++i) {
        table->code[i] = static_cast<std::uint16_t>(i);
    }
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<UTransliterator, decltype(&utrans_close)> transliterator(
        utrans_openU(u"Traditional-Simplified", -1, UTRANS_FORWARD, nullptr, 0, &parseError,
                     &status),
        &utrans_close);
    ConverterPtr gbk = OpenConverter(Charset::Gbk);
    if (U_FAILURE(status) || transliterator == nullptr || gbk == nullptr) return table;
    ucnv_setToUCallBack(gbk.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(gbk.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return table;

    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            UChar unit[2];
            status = U_ZERO_ERROR;
            ucnv_resetToUnicode(gbk.get());
            if (ucnv_toUChars(gbk.get(), unit, 2, bytes, 2, &status) != 1 || U_FAILURE(status)) {
                continue;
            }
            // Room for a mapping that grows; such a mapping is then refused below.
            UChar mapped[8] = {unit[0]};
            int32_t length = 1;
            int32_t limit = 1;
            status = U_ZERO_ERROR;
            utrans_transUChars(transliterator.get(), mapped, &length, 8, 0, &limit, &status);
            if (U_FAILURE(status) || length != 1 || mapped[0] == unit[0]) continue;
            char encoded[4];
            status = U_ZERO_ERROR;
            ucnv_resetFromUnicode(gbk.get());
            const int32_t written = ucnv_fromUChars(gbk.get(), encoded, 4, mapped, 1, &status);
            if (U_FAILURE(status) || written != 2) continue;
            table->code[lead << 8 | trail] =
                static_cast<std::uint16_t>(static_cast<unsigned char>(encoded[0]) << 8 |
                                           static_cast<unsigned char>(encoded[1]));
        }
    }
    table->usable = true;
    return table;
}

const SimplifiedTable& TheSimplifiedTable() {
    static std::once_flag once;
    static const SimplifiedTable* table = nullptr;
    std::call_once(once, [] { table = BuildSimplifiedTable().release(); });
    return *table;
}

// Replaces each traditional character by its simplified form, which always has the same length.
void SimplifyInPlace(char* text, std::size_t length) {
    const SimplifiedTable& table = TheSimplifiedTable();
    if (!table.usable) return;
    auto* p = reinterpret_cast<unsigned char*>(text);
    std::size_t i = 0;
    while (i < length) {
        if (IsGbkLead(p[i]) && i + 1 < length) {
            const std::uint16_t code = table.code[p[i] << 8 | p[i + 1]];
            p[i] = static_cast<unsigned char>(code >> 8);
            p[i + 1] = static_cast<unsigned char>(code & 0xFF);
            i += 2;
        } else {
            ++i;
        }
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
        ucnv_toUnicode(big5, &target, units.get() + kUnits, &source, pieceEnd, nullptr, flush,
                       &status);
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
