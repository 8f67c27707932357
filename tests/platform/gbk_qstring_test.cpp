// GBK texts crossing into Qt strings and back.
#include "platform/qt/gbk_qstring.h"

#include <gtest/gtest.h>

#include "text/gbk_literal.h"

namespace torvessa {
namespace {

TEST(GbkQString, RoundTripsTextsGbkHas) {
    const char* cases[] = {"网盘地址：", "HTTP下载", "有新版本，点击我去下载！！", "a b\r\nc", "€"};
    for (const char* utf8 : cases) {
        SCOPED_TRACE(utf8);
        const Text gbk = Gbk(utf8);
        EXPECT_EQ(FromGbk(gbk), QString::fromUtf8(utf8));
        EXPECT_EQ(ToGbk(QString::fromUtf8(utf8)), gbk);
    }
    EXPECT_EQ(FromGbk(Text("\x80", 1)), QString(QChar(0x20AC)));  // the Windows euro byte
}

TEST(GbkQString, CharactersGbkLacksBecomeQuestionMarks) {
    struct Case {
        QString in;
        Text out;
    };
    const Case cases[] = {
        {QString::fromUtf8("a😀b"), "a?b"},                         // one mark for a surrogate pair
        {QString::fromUtf8("ༀ"), "?"},                             // Tibetan
        {QString::fromUtf8("文件名\u0E01"), Gbk("文件名") + "?"},  // Thai after Chinese
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(ToGbk(c.in), c.out);
    }
}

TEST(GbkQString, BadBytesReadAsQuestionMarksAndZeroEndsTypedText) {
    EXPECT_EQ(FromGbk(Text("a\x81", 2)), QStringLiteral("a?"));  // a lead byte with no trail
    EXPECT_EQ(FromGbk(Text()), QString());
    QString typed = QStringLiteral("ab");
    typed.append(QChar(0));
    typed.append(QLatin1Char('c'));
    EXPECT_EQ(ToGbk(typed), "ab");
}

}  // namespace
}  // namespace torvessa
