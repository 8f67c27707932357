// The tables are read from ICU itself, so they map exactly as its converter and transliterator do.
// Neither is ever freed: the process ends without waiting for its workers, and one of them may
// still be converting a body while static destructors run.
#include "text/codepage_tables.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <unicode/utrans.h>

#include <memory>
#include <mutex>

#include "text/gbk_scan.h"
#include "text/icu_converter.h"

namespace torvessa {
namespace {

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

}  // namespace

const GbkEncodeTable& TheGbkEncodeTable() {
    static std::once_flag once;
    static const GbkEncodeTable* table = nullptr;
    std::call_once(once, [] { table = BuildGbkEncodeTable().release(); });
    return *table;
}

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

}  // namespace torvessa
