// The default lines the two request routines add to the caller's header text: an Accept line, a
// Referer line and an Accept-Language line, each only where the text has none. The routines
// differ in how they look for a line already there and in their Accept line.
#pragma once

#include <string_view>

#include "text/text.h"

namespace torvessa {

// How a line already given is recognised, case ignored either way.
enum class HeaderLineTest {
    kNameAnywhere,    // "Accept", "Referer", "Accept-Language" anywhere in the text (so an
                      // Accept-Language line also counts as an Accept line)
    kNameColonSpace,  // "Accept: ", "Referer: ", "Accept-Language: " anywhere in the text
};

struct DefaultHeaderLines {
    std::string_view acceptLine;  // the whole line, CR LF included
    HeaderLineTest test = HeaderLineTest::kNameAnywhere;
    // Whether the marker "RefererNo" (exactly so written) in the text is deleted and stands for
    // "no Referer line".
    bool refererNoMarker = false;
};

// The threaded request's default lines.
inline constexpr DefaultHeaderLines kThreadedRequestLines{
    .acceptLine =
        "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, "
        "application/x-shockwave-flash, application/vnd.ms-excel, "
        "application/vnd.ms-powerpoint, application/msword, */*\r\n",
    .test = HeaderLineTest::kNameAnywhere,
    .refererNoMarker = true,
};

// The direct request's default lines: its Accept line names no image/bmp.
inline constexpr DefaultHeaderLines kDirectRequestLines{
    .acceptLine =
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
        "application/x-shockwave-flash, application/vnd.ms-excel, "
        "application/vnd.ms-powerpoint, application/msword, */*\r\n",
    .test = HeaderLineTest::kNameColonSpace,
    .refererNoMarker = false,
};

// The header text with the default lines appended, in the order Accept, Referer, Accept-Language.
// The Referer line carries the address escaped as the request line is, so that line breaks in
// the address cannot start a header line of their own.
Text WithDefaultHeaderLines(Text header, const Text& address, const DefaultHeaderLines& lines);

}  // namespace torvessa
