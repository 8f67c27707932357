// Address cutting for the threaded and the direct request.
#include "http/url.h"

#include <gtest/gtest.h>

#include "http/exchange.h"

namespace torvessa {
namespace {

// Each case checks UrlHost, UrlObjectPath and UrlPort together. The host comes back lower-cased. A
// missing path becomes "/", and the query and fragment stay in the path. The port is read from its
// leading digits, so ":" alone gives 0 and ":12abc" gives 12.
TEST(HttpUrl, ThreadedRequestPieces) {
    const struct {
        Text url, host, path;
        std::int32_t port;
    } cases[] = {
        {"http://Example.invalid/a/b?x=1#f", "example.invalid", "/a/b?x=1#f", 80},
        {"example.invalid:8080/p", "example.invalid", "/p", 8080},
        {"http://h.invalid:81", "h.invalid", "/", 81},
        // A secure address goes to the port it names, 443 when it names none.
        {"https://h.invalid:8443/x", "h.invalid", "/x", 8443},
        {"https://h.invalid/x", "h.invalid", "/x", 443},
        {"HTTPS://H.invalid", "h.invalid", "/", 443},
        {"http://h.invalid:/x", "h.invalid", "/x", 0},
        {"http://h.invalid:12abc/x", "h.invalid", "/x", 12},
        {"HTTP://h.invalid/x", "h.invalid", "/x", 80},
        // Only the start of an address is its scheme; the query may carry other addresses.
        {"http://h.invalid/go?to=http://other.invalid/", "h.invalid",
         "/go?to=http://other.invalid/", 80},
        {"http://h.invalid/go?to=https://other.invalid:9/", "h.invalid",
         "/go?to=https://other.invalid:9/", 80},
        // A host spelt with the scheme's letters is not looked for inside the scheme.
        {"http://t/x", "t", "/x", 80},
        {"", "", "/", 80},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UrlHost(c.url), c.host) << c.url;
        EXPECT_EQ(UrlObjectPath(c.url), c.path) << c.url;
        EXPECT_EQ(UrlPort(c.url), c.port) << c.url;
    }
}

TEST(HttpUrl, DirectRequestPieces) {
    const struct {
        Text url, host, path;
        std::int32_t port;
    } cases[] = {
        {"http://h.invalid/a?b", "h.invalid", "/a?b", 80},
        {"HTTP://H.invalid:99/a", "h.invalid", "/a", 99},
        {"h.invalid/a", "h.invalid", "/a", 80},
        {"h.invalid:7/a", "h.invalid", "/a", 7},
        {"https://h.invalid/a", "https", "//h.invalid/a", 443},
        {"h.invalid", "h.invalid", "/", 80},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HttpUrlHost(c.url), c.host) << c.url;
        EXPECT_EQ(HttpUrlObjectPath(c.url), c.path) << c.url;
        EXPECT_EQ(UrlPort(c.url), c.port) << c.url;
    }
}

TEST(HttpUrl, OnlyALeadingHttpsMakesAnAddressSecure) {
    const std::pair<Text, bool> cases[] = {
        {"https://h.invalid/", true},
        {"HtTpS://h.invalid/", true},
        {"http://h.invalid/?u=https://x.invalid/", false},
        {" https://h.invalid/", false},
        {"h.invalid/https://", false},
        {"https:/h.invalid", false},
    };
    for (const auto& [url, secure] : cases) EXPECT_EQ(IsSecureAddress(url), secure) << url;
}

// Only bytes that could split the request line become upper-case %XX: space, CR, LF, tab and DEL.
// "%", "?", "#" and non-ASCII bytes pass unchanged, so "%41" is not escaped a second time.
TEST(HttpUrl, RequestTargetKeepsAllButLineBreakingBytes) {
    EXPECT_EQ(EncodeRequestTarget("/a b?c=1&d=#e"), "/a%20b?c=1&d=#e");
    EXPECT_EQ(EncodeRequestTarget("/x\r\nHost: evil\t\x7F"), "/x%0D%0AHost:%20evil%09%7F");
    EXPECT_EQ(EncodeRequestTarget("/\xD6\xD0%41"), "/\xD6\xD0%41");
}

// Unlike the request target, spaces stay as they are in a header value. CR, LF, tab and DEL are
// still escaped, so an embedded "\r\nX: y" stays inside the one value.
TEST(HttpUrl, HeaderValuesKeepAllButControlBytes) {
    EXPECT_EQ(EncodeHeaderValue("a b=1; c\r\nX: y\n\t\x7F"), "a b=1; c%0D%0AX: y%0A%09%7F");
    EXPECT_EQ(EncodeHeaderValue("   \xD6\xD0%41"), "   \xD6\xD0%41");
}

}  // namespace
}  // namespace torvessa
