// GBK to and from UTF-16 through the calling thread's "?"-substituting converter.
#include "text/gbk_utf16.h"

#include <algorithm>

#include "text/icu_converter.h"
#include "text/text_ops.h"

namespace torvessa {

// Empty input answers 0 before any converter is asked for. Without a converter, the transform
// writes exactly gbk.size() units into out with no bounds check, so the caller's span must be at
// least that long.
std::optional<std::size_t> GbkToUtf16(std::string_view gbk, std::span<char16_t> out) {
    if (gbk.empty()) return 0;
    UConverter* converter = QuestionMarkConverter(Charset::Gbk);
    if (converter == nullptr) {
        std::transform(gbk.begin(), gbk.end(), out.begin(), [](char byte) {
            return static_cast<char16_t>(static_cast<unsigned char>(byte));
        });
        return gbk.size();
    }
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                         gbk.data(), static_cast<int32_t>(gbk.size()), &status);
    // U_STRING_NOT_TERMINATED_WARNING is only a warning: out was filled exactly, with no room for
    // a terminating zero, and every unit is still there. A span that is too small gives
    // U_BUFFER_OVERFLOW_ERROR and nullopt.
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
    return static_cast<std::size_t>(length);
}

Text Utf16ToGbk(std::u16string_view units) {
    if (units.empty()) return {};
    UConverter* converter = QuestionMarkConverter(Charset::Gbk);
    if (converter == nullptr) return {};
    // At most two bytes per UTF-16 unit (a surrogate pair becomes one "?").
    Text out(units.size() * 2, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()), units.data(),
                        static_cast<int32_t>(units.size()), &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
    // ICU's length can be less than the bytes allocated; cutting at the first zero byte then drops
    // a U+0000 and everything after it.
    out.resize(UpToZero({out.data(), static_cast<std::size_t>(length)}).size());
    return out;
}

}  // namespace torvessa
