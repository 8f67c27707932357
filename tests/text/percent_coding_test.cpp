// Percent-encoding and -decoding of query values and header parameters.
#include "text/percent_coding.h"

#include <gtest/gtest.h>

namespace torvessa {
namespace {

// Every byte outside A-Z, a-z, 0-9 and -._~ becomes % and two uppercase hex digits, with a space
// giving %20. Multi-byte characters are encoded byte by byte.
TEST(PercentEncode, KeepsOnlyUnreservedBytes) {
    const struct {
        std::string in, expected;
    } cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"https://pan.example.com/s/1a?pwd=x&b=#c",
         "https%3A%2F%2Fpan.example.com%2Fs%2F1a%3Fpwd%3Dx%26b%3D%23c"},
        {"a b+c%", "a%20b%2Bc%25"},
        {"\xE4\xB8\xAD", "%E4%B8%AD"},
        {std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
    };
    for (const auto& c : cases) EXPECT_EQ(PercentEncode(c.in), c.expected) << c.in;
}

// Hex digits of either case decode, and + stays +. A percent sign not followed by two hex digits
// is copied and scanning goes on at the next byte, so "%%41" gives "%A".
TEST(PercentDecode, DecodesEscapesAndLeavesStrayPercentSigns) {
    const struct {
        std::string in, expected;
    } cases[] = {
        {"%E4%b8%ad.zip", "\xE4\xB8\xAD.zip"},
        {"a+b%20c", "a+b c"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz%41", "%zzA"},
        {"%%41", "%A"},
        {"%2F..%2F", "/../"},
        {"%00x", std::string("\0x", 2)},
    };
    for (const auto& c : cases) EXPECT_EQ(PercentDecode(c.in), c.expected) << c.in;
}

TEST(PercentCoding, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(PercentDecode(PercentEncode(all)), all);
}

}  // namespace
}  // namespace torvessa
