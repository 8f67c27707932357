// UTF-8 literal to GBK, through ICU.
#include "text/gbk_literal.h"

#include <unicode/ucnv.h>

namespace torvessa {

Text Gbk(std::string_view utf8) {
    if (utf8.empty()) return {};
    Text out(utf8.size() * 2 + 8, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n =
        ucnv_convert("windows-936-2000", "UTF-8", out.data(), static_cast<int32_t>(out.size()),
                     utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace torvessa
