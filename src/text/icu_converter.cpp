// Converter handles and the per-thread cache.
#include "text/icu_converter.h"

#include <array>

namespace torvessa {

const char* CharsetName(Charset charset) {
    switch (charset) {
        case Charset::Gbk:
            return "windows-936-2000";
        case Charset::Big5:
            return "windows-950-2000";
        case Charset::Utf8:
            return "UTF-8";
    }
    return "UTF-8";
}

ConverterPtr OpenConverter(Charset charset) {
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr converter(ucnv_open(CharsetName(charset), &status));
    if (U_FAILURE(status)) return nullptr;
    return converter;
}

UConverter* ThreadConverter(Charset charset) {
    thread_local std::array<ConverterPtr, 3> cache;
    thread_local std::array<bool, 3> opened{};
    const auto slot = static_cast<std::size_t>(charset);
    if (!opened[slot]) {
        cache[slot] = OpenConverter(charset);
        opened[slot] = true;
    }
    UConverter* converter = cache[slot].get();
    if (converter == nullptr) return nullptr;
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

}  // namespace torvessa
