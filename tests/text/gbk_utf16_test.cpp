// GBK texts to and from UTF-16 units, as the widgets receive and return them.
#include "text/gbk_utf16.h"

#include <gtest/gtest.h>

#include <string>

#include "text/gbk_literal.h"

namespace torvessa {
namespace {

std::u16string Decoded(const Text& gbk) {
    std::u16string out(gbk.size(), u'\xFFFF');
    const auto length = GbkToUtf16(gbk, out);
    EXPECT_TRUE(length.has_value());
    out.resize(length.value_or(0));
    return out;
}

TEST(GbkUtf16, RoundTripsTextsGbkHas) {
    struct RoundTrip {
        std::u16string units;
        const char* utf8;
    };
    const RoundTrip cases[] = {
        {u"网盘地址：", "网盘地址："},
        {u"HTTP下载", "HTTP下载"},
        {u"a b\r\nc", "a b\r\nc"},
        {u"€", "€"},
        {u"", ""},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Decoded(Gbk(c.utf8)), c.units);
        EXPECT_EQ(Utf16ToGbk(c.units), Gbk(c.utf8));
    }
    EXPECT_EQ(Decoded(Text("\x80", 1)), u"€");  // the Windows euro byte
}

TEST(GbkUtf16, LostCharactersBecomeOneQuestionMarkEach) {
    struct Decoding {
        Text gbk;
        std::u16string units;
    };
    const Decoding decodings[] = {
        {Text("a\x81", 2), u"a?"},        // a lead byte with no trail
        {Text("\x81\x7F", 2), u"?\x7F"},  // a bad pair keeps its ASCII byte
        {Text("\x81\x30z", 3), u"?0z"},
    };
    for (const Decoding& c : decodings) EXPECT_EQ(Decoded(c.gbk), c.units);
    EXPECT_EQ(Utf16ToGbk(u"a\U0001F600b"), "a?b");  // one mark for a surrogate pair
    EXPECT_EQ(Utf16ToGbk(std::u16string{u'a', char16_t{0xD800}, u'b'}), "a?b");  // a lone half
    EXPECT_EQ(Utf16ToGbk(u"文件名\u0E01"), Gbk("文件名") + "?");                 // Thai
}

TEST(GbkUtf16, ZeroUnitEndsTheText) {
    EXPECT_EQ(Utf16ToGbk(std::u16string(u"ab\0c", 4)), "ab");
    EXPECT_EQ(Utf16ToGbk(std::u16string(u"\0c", 2)), "");
}

}  // namespace
}  // namespace torvessa
