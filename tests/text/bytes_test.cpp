// Byte buffers and their bridges to texts.
#include "text/bytes.h"

#include <gtest/gtest.h>

namespace torvessa {
namespace {

// Text made from bytes ends at the first zero byte, but buffers keep their zeros when joined and
// counted. IntToBytes writes four bytes with the low byte first, so -1 gives four 0xFF bytes. A
// negative size gives an empty buffer, and a size past the end keeps everything.
TEST(Bytes, BridgesAndBuffers) {
    EXPECT_EQ(BytesToText(Bytes{0x41, 0x00, 0x42}), "A");
    EXPECT_EQ(BytesToText(Bytes{0x41, 0x42}), "AB");
    EXPECT_EQ(BytesToText(Bytes{}), "");
    EXPECT_TRUE(TextToBytes("").empty());
    EXPECT_EQ(TextToBytes("ab"), (Bytes{'a', 'b'}));
    EXPECT_EQ(IntToBytes(0x12345678), (Bytes{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(IntToBytes(-1), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(BlankBytes(3), (Bytes{0, 0, 0}));
    EXPECT_TRUE(BlankBytes(-1).empty());
    EXPECT_EQ(BytesLeft(Bytes{1, 2, 3}, 2), (Bytes{1, 2}));
    EXPECT_EQ(BytesLeft(Bytes{1, 2, 3}, 9), (Bytes{1, 2, 3}));
    EXPECT_TRUE(BytesLeft(Bytes{1, 2, 3}, -1).empty());
    EXPECT_EQ((Bytes{1} + Bytes{0, 2}), (Bytes{1, 0, 2}));
    EXPECT_EQ(BytesLength(Bytes{0, 0}), 2);
}

}  // namespace
}  // namespace torvessa
