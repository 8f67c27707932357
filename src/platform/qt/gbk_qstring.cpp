// GBK <-> QString, over the text layer's UTF-16 crossing.
#include "platform/qt/gbk_qstring.h"

#include <span>
#include <string_view>

#include "text/gbk_utf16.h"

namespace torvessa {

QString FromGbk(const Text& text) {
    if (text.empty()) return {};
    // GBK never needs more UTF-16 units than bytes.
    QString out(qsizetype(text.size()), Qt::Uninitialized);
    const auto length = GbkToUtf16(
        text,
        std::span<char16_t>(reinterpret_cast<char16_t*>(out.data()), std::size_t(out.size())));
    if (!length) return {};
    out.truncate(qsizetype(*length));
    return out;
}

Text ToGbk(const QString& text) {
    return Utf16ToGbk(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                          std::size_t(text.size())));
}

}  // namespace torvessa
