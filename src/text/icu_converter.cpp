// Converter handles and the per-thread cache.
#include "text/icu_converter.h"

#include <array>

#include <unicode/ucnv_cb.h>

namespace torvessa {
namespace {

void QuestionMarkToU(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                     UConverterCallbackReason reason, UErrorCode* status) {
    // Reasons above UCNV_IRREGULAR are reset, close and clone notices that carry no bad input.
    // Clearing status is what tells ICU the sequence was handled, and the whole malformed or
    // unmapped sequence becomes one "?" unit.
    if (reason > UCNV_IRREGULAR) return;
    *status = U_ZERO_ERROR;
    const UChar question = u'?';
    ucnv_cbToUWriteUChars(args, &question, 1, 0, status);
}

// "?" whatever the converter's own substitute is.
void QuestionMarkFromU(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32,
                       UConverterCallbackReason reason, UErrorCode* status) {
    // Same filter as on the reading side: each unassigned or illegal character becomes one "?"
    // byte, and status is cleared so conversion goes on.
    if (reason > UCNV_IRREGULAR) return;
    *status = U_ZERO_ERROR;
    ucnv_cbFromUWriteBytes(args, "?", 1, 0, status);
}

}  // namespace

const char* CharsetName(Charset charset) {
    switch (charset) {
        case Charset::Gbk:
            return "windows-936-2000";
        case Charset::Big5:
            return "windows-950-2000";
        case Charset::Utf8:
            return "UTF-8";
    }
    // Reached only for a value outside the three enumerators, such as a cast integer.
    return "UTF-8";
}

ConverterPtr OpenConverter(Charset charset) {
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr converter(ucnv_open(CharsetName(charset), &status));
    if (U_FAILURE(status)) return nullptr;
    return converter;
}

UConverter* ThreadConverter(Charset charset) {
    // The three slots are indexed by enumerator value (Gbk 0, Big5 1, Utf8 2). The flags keep a
    // failed open from being retried on every call, since a null handle alone cannot tell "not
    // tried" from "failed".
    thread_local std::array<ConverterPtr, 3> cache;
    thread_local std::array<bool, 3> opened{};
    const auto slot = static_cast<std::size_t>(charset);
    if (!opened[slot]) {
        cache[slot] = OpenConverter(charset);
        opened[slot] = true;
    }
    UConverter* converter = cache[slot].get();
    if (converter == nullptr) return nullptr;
    // The reset drops any partial sequence an earlier caller left behind. The two setters put back
    // ICU's substitute callbacks, which QuestionMarkConverter or another caller may have replaced.
    ucnv_reset(converter);
    UErrorCode status = U_ZERO_ERROR;
    const void* oldContext = nullptr;
    UConverterToUCallback oldTo = nullptr;
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, &oldTo, &oldContext,
                        &status);
    UConverterFromUCallback oldFrom = nullptr;
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, &oldFrom,
                          &oldContext, &status);
    return converter;
}

UConverter* QuestionMarkConverter(Charset charset) {
    UConverter* converter = ThreadConverter(charset);
    if (converter == nullptr) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    // Both setters share one status, and an ICU call returns at once when status already holds a
    // failure. A failure in either setter therefore gives null.
    ucnv_setToUCallBack(converter, QuestionMarkToU, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(converter, QuestionMarkFromU, nullptr, nullptr, nullptr, &status);
    return U_SUCCESS(status) ? converter : nullptr;
}

}  // namespace torvessa
