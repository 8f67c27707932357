// The default header lines of the two request routines, side by side.
#include "http/request_headers.h"

#include <gtest/gtest.h>

#include <string>

namespace torvessa {
namespace {

// Runs each case through WithDefaultHeaderLines with one routine's line set and compares the whole
// result; every added line follows the given text, in the order Accept, Referer, Accept-Language.
TEST(DefaultHeaderLines, EachRoutineByItsOwnTests) {
    const Text threadedAccept(kThreadedRequestLines.acceptLine);
    const Text directAccept(kDirectRequestLines.acceptLine);
    const Text language = "Accept-Language: zh-cn\r\n";
    const Text address = "http://h/a?b=1";
    const Text referer = "Referer: " + address + "\r\n";
    // The threaded set finds names in any case and counts Accept-Language as holding Accept; the
    // direct set needs Accept: itself and ignores RefererNo, which in the threaded set drops the
    // Referer line and is cut out only when written in that case.
    const struct {
        const char* what;
        const DefaultHeaderLines& lines;
        Text given;
        Text address;
        // Expected is the whole text, given lines included; a line break or space in the address
        // reaches the Referer line escaped as %0D%0A or %20.
        Text expected;
    } cases[] = {
        {"threaded, nothing given", kThreadedRequestLines, "", address,
         threadedAccept + referer + language},
        {"direct, nothing given", kDirectRequestLines, "", address,
         directAccept + referer + language},
        // "Accept" is found inside "Accept-Language"; "Accept: " is not.
        {"threaded, a language line", kThreadedRequestLines, "Accept-Language: en\r\n", address,
         "Accept-Language: en\r\n" + referer},
        {"direct, a language line", kDirectRequestLines, "Accept-Language: en\r\n", address,
         "Accept-Language: en\r\n" + directAccept + referer},
        {"threaded, names in another case", kThreadedRequestLines,
         "accept: */*\r\nREFERER: x\r\naccept-language: en\r\n", address,
         "accept: */*\r\nREFERER: x\r\naccept-language: en\r\n"},
        {"threaded, the marker", kThreadedRequestLines, "X: 1\r\nRefererNo", address,
         "X: 1\r\n" + threadedAccept + language},
        // Found in any case, deleted only as written.
        {"threaded, the marker in lower case", kThreadedRequestLines, "X: refererno\r\n", address,
         "X: refererno\r\n" + threadedAccept + language},
        {"direct, no marker", kDirectRequestLines, "RefererNo\r\n", address,
         "RefererNo\r\n" + directAccept + referer + language},
        {"a line break in the address", kDirectRequestLines, "", "http://h/a\r\nX: y",
         directAccept + "Referer: http://h/a%0D%0AX:%20y\r\n" + language},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WithDefaultHeaderLines(c.given, c.address, c.lines), c.expected);
    }
}

}  // namespace
}  // namespace torvessa
