// Address cutting for the two request routines.
#include "http/url.h"

#include "text/numbers.h"
#include "text/text_ops.h"

namespace torvessa {
namespace {

constexpr std::int32_t kPlainPort = 80;
constexpr std::int32_t kSecurePort = 443;

// The length of the scheme the address begins with, "http://" or "https://" in any case; 0 for
// none. Only the start counts: an address carries other addresses in its query.
Count SchemeLength(const Text& url) {
    if (StartsWithIgnoringCase(url, "http://")) return 7;
    if (IsSecureAddress(url)) return 8;
    return 0;
}

// The text before the first `mark`, or all of it.
Text Before(const Text& text, const Text& mark) {
    const Count at = FindText(text, mark);
    return at == -1 ? text : TextLeft(text, at - 1);
}

// Host and port live here: after the scheme up to the next "/", or, without a scheme,
// everything before the first "/".
Text Authority(const Text& url, Count scheme) {
    return Before(TextRight(url, TextLength(url) - scheme), "/");
}

// The object path starts at the first "/" at or after the host, looked for past the scheme so
// that a host made of the scheme's letters is not found inside the scheme.
Text ObjectPathAfter(const Text& url, const Text& host, Count scheme) {
    const Count at = FindText(url, host, scheme + 1, true);
    const Count slash = FindText(url, "/", at == -1 ? scheme + 1 : at);
    return slash == -1 ? Text("/") : TextRight(url, TextLength(url) - slash + 1);
}

}  // namespace

bool IsSecureAddress(const Text& url) { return StartsWithIgnoringCase(url, "https://"); }

Text UrlHost(const Text& url) {
    return ToLowerCase(Before(Authority(url, SchemeLength(url)), ":"));
}

Text UrlObjectPath(const Text& url) {
    return ObjectPathAfter(url, UrlHost(url), SchemeLength(url));
}

std::int32_t UrlPort(const Text& url) {
    const Text authority = Authority(url, SchemeLength(url));
    const Count colon = FindText(authority, ":");
    if (colon == -1) return IsSecureAddress(url) ? kSecurePort : kPlainPort;
    return RealToInt(TextToReal(TextRight(authority, TextLength(authority) - colon)));
}

Text HttpUrlHost(const Text& url) {
    const Count scheme = StartsWithIgnoringCase(url, "http://") ? 7 : 0;
    return ToLowerCase(Before(Authority(url, scheme), ":"));
}

Text HttpUrlObjectPath(const Text& url) {
    const Count scheme = StartsWithIgnoringCase(url, "http://") ? 7 : 0;
    return ObjectPathAfter(url, HttpUrlHost(url), scheme);
}

}  // namespace torvessa
