// The default header lines of the two request routines.
#include "http/request_headers.h"

#include "http/exchange.h"
#include "text/text_ops.h"

namespace torvessa {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kNoRefererMarker = "RefererNo";

bool Contains(const Text& text, std::string_view needle) {
    return FindText(text, Text(needle), 1, Case::Ignore) != -1;
}

bool HasLine(const Text& text, std::string_view name, HeaderLineTest test) {
    Text needle(name);
    if (test == HeaderLineTest::kNameColonSpace) needle += ": ";
    return Contains(text, needle);
}

}  // namespace

Text WithDefaultHeaderLines(Text header, const Text& address, const DefaultHeaderLines& lines) {
    if (!HasLine(header, "Accept", lines.test)) header += lines.acceptLine;
    if (lines.refererNoMarker && Contains(header, kNoRefererMarker)) {
        // The marker is found in any case but deleted only where it is written exactly so.
        header =
            ReplaceSubtext(header, Text(kNoRefererMarker), {}, std::nullopt, 1, Case::Sensitive);
    } else if (!HasLine(header, "Referer", lines.test)) {
        header += "Referer: " + EncodeRequestTarget(address) + Text(kCrLf);
    }
    if (!HasLine(header, "Accept-Language", lines.test)) header += "Accept-Language: zh-cn\r\n";
    return header;
}

}  // namespace torvessa
