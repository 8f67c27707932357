// Address cutting for the two request routines.
#include "http/url.h"

#include "text/numbers.h"
#include "text/text_ops.h"

namespace torvessa {
namespace {

// The text before the first `mark`, or all of it.
Text Before(const Text& text, const Text& mark) {
    const Count at = FindText(text, mark);
    return at == -1 ? text : TextLeft(text, at - 1);
}

// Host and port live here: after a leading "http://" (any case) up to the next "/", or, without
// that prefix, everything before the first "/".
Text Authority(const Text& url) {
    if (CompareText(TextLeft(url, 7), "http://", false) != 0) return Before(url, "/");
    const Count slash = FindText(url, "/", 8);
    return slash == -1 ? TextMiddle(url, 8, TextLength(url)) : TextMiddle(url, 8, slash - 8);
}

Text ObjectPathAfter(const Text& url, const Text& host) {
    const Count at = FindText(url, host, 1, true);
    const Count slash = FindText(url, "/", at);
    return slash == -1 ? Text("/") : TextRight(url, TextLength(url) - slash + 1);
}

}  // namespace

Text UrlHost(const Text& url) {
    Text rest = ReplaceSubtext(url, "https://", {}, std::nullopt, std::nullopt, true);
    rest = ReplaceSubtext(rest, "http://", {}, std::nullopt, std::nullopt, true);
    return ToLowerCase(Before(Before(rest, "/"), ":"));
}

Text UrlObjectPath(const Text& url) { return ObjectPathAfter(url, UrlHost(url)); }

std::int32_t UrlPort(const Text& url) {
    const Text authority = Authority(url);
    const Count colon = FindText(authority, ":");
    if (colon == -1) return 80;
    return RealToInt(TextToReal(TextRight(authority, TextLength(authority) - colon)));
}

Text HttpUrlHost(const Text& url) { return ToLowerCase(Before(Authority(url), ":")); }

Text HttpUrlObjectPath(const Text& url) { return ObjectPathAfter(url, HttpUrlHost(url)); }

}  // namespace torvessa
