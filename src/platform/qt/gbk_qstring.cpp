// GBK <-> QString through the calling thread's ICU converter.
#include "platform/qt/gbk_qstring.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include "text/icu_converter.h"

namespace torvessa {
namespace {

// One "?" per bad sequence or unmapped character, whatever the converter's own substitute is:
// the widgets and the program then agree on what a lost character looks like.
void QuestionToU(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                 UConverterCallbackReason reason, UErrorCode* status) {
    if (reason > UCNV_IRREGULAR) return;
    *status = U_ZERO_ERROR;
    const UChar question = u'?';
    ucnv_cbToUWriteUChars(args, &question, 1, 0, status);
}

void QuestionFromU(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32,
                   UConverterCallbackReason reason, UErrorCode* status) {
    if (reason > UCNV_IRREGULAR) return;
    *status = U_ZERO_ERROR;
    ucnv_cbFromUWriteBytes(args, "?", 1, 0, status);
}

UConverter* GbkConverter() {
    UConverter* converter = ThreadConverter(Charset::Gbk);
    if (converter == nullptr) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter, QuestionToU, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(converter, QuestionFromU, nullptr, nullptr, nullptr, &status);
    return U_SUCCESS(status) ? converter : nullptr;
}

}  // namespace

QString FromGbk(const Text& text) {
    if (text.empty()) return {};
    UConverter* converter = GbkConverter();
    if (converter == nullptr) return QString::fromLatin1(text.data(), qsizetype(text.size()));
    // GBK never needs more UTF-16 units than bytes.
    QString out(qsizetype(text.size()), Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucnv_toUChars(converter, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                      text.data(), int32_t(text.size()), &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
    out.truncate(length);
    return out;
}

Text ToGbk(const QString& text) {
    if (text.isEmpty()) return {};
    UConverter* converter = GbkConverter();
    if (converter == nullptr) return {};
    // At most two bytes per UTF-16 unit (a surrogate pair becomes one "?").
    Text out(std::size_t(text.size()) * 2, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_fromUChars(converter, out.data(), int32_t(out.size()),
                                           reinterpret_cast<const UChar*>(text.utf16()),
                                           int32_t(text.size()), &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
    out.resize(std::size_t(length));
    // Text holds no zero byte: a typed or pasted U+0000 ends the text there.
    if (const auto zero = out.find('\0'); zero != Text::npos) out.resize(zero);
    return out;
}

}  // namespace torvessa
