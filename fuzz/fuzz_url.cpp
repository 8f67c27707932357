// Fuzzes the address cutting of both request routines and the request-target encoding, on any
// text and on addresses built from known parts.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "http/exchange.h"
#include "http/url.h"
#include "text/numbers.h"
#include "text/text_ops.h"

namespace {

using std::string;
using torvessa::FindText;

bool Breaks(unsigned char b) { return b <= 0x20 || b == 0x7F; }

void CheckTarget(const string& path) {
    const string target = torvessa::EncodeRequestTarget(path);
    static const char hex[] = "0123456789ABCDEF";
    std::size_t at = 0;
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        if (Breaks(b)) {
            FUZZ_CHECK(target.compare(at, 3, string{'%', hex[b >> 4], hex[b & 0xF]}) == 0);
            at += 3;
        } else {
            FUZZ_CHECK(at < target.size() && target[at] == c);
            ++at;
        }
    }
    FUZZ_CHECK(at == target.size());
    for (const char c : target) FUZZ_CHECK(!Breaks(static_cast<unsigned char>(c)));
}

void CheckPath(const string& url, const string& path) {
    FUZZ_CHECK(!path.empty() && path[0] == '/');
    FUZZ_CHECK(path == "/" || (url.size() >= path.size() &&
                               url.compare(url.size() - path.size(), path.size(), path) == 0));
    CheckTarget(path);
}

void CheckAnyAddress(const string& url) {
    for (const string& host : {torvessa::UrlHost(url), torvessa::HttpUrlHost(url)}) {
        FUZZ_CHECK(torvessa::ToLowerCase(host) == host);
        FUZZ_CHECK(FindText(host, "/") == -1 && FindText(host, ":") == -1);
    }
    CheckPath(url, torvessa::UrlObjectPath(url));
    CheckPath(url, torvessa::HttpUrlObjectPath(url));

    // The authority as the rules cut it (after a leading "http://" or "https://" in any case),
    // and the number after its first ":", or the scheme's own port.
    const auto begins = [&url](const string& scheme) {
        return url.size() >= scheme.size() &&
               torvessa::CompareText(url.substr(0, scheme.size()), scheme, false) == 0;
    };
    const bool secure = begins("https://");
    const std::int64_t from = begins("http://") ? 8 : secure ? 9 : 1;
    const std::int64_t slash = fuzz::ReferenceFind(url, "/", from, false);
    const string authority = slash == -1 ? url.substr(static_cast<std::size_t>(from - 1))
                                         : url.substr(static_cast<std::size_t>(from - 1),
                                                      static_cast<std::size_t>(slash - from));
    const std::int64_t colon = fuzz::ReferenceFind(authority, ":", 1, false);
    const std::int32_t port = colon == -1 ? (secure ? 443 : 80)
                                          : torvessa::RealToInt(torvessa::TextToReal(
                                                authority.substr(static_cast<std::size_t>(colon))));
    FUZZ_CHECK(torvessa::UrlPort(url) == port);
}

// An address from known parts: a scheme, a host with a dot (so that it cannot be found inside
// the scheme), perhaps a port, perhaps a path with whatever bytes the fuzzer likes.
void CheckBuiltAddress(fuzz::Input& in, const string& path) {
    static const char* const schemes[] = {"http://", "https://", "", "HTTP://", "hTtP://"};
    const string scheme = schemes[in.Byte() % 5];
    static const char hostChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-";
    string host;
    for (int k = in.Byte() % 12; k > 0; --k) host += hostChars[in.Byte() % (sizeof hostChars - 1)];
    host += ".";
    for (int k = 1 + in.Byte() % 6; k > 0; --k) host += hostChars[in.Byte() % 26];
    const bool hasPort = in.Flag();
    const int port = static_cast<int>(in.Number() & 0x1FFFF);
    const bool hasPath = !path.empty() && path[0] == '/';
    const string url =
        scheme + host + (hasPort ? ":" + std::to_string(port) : "") + (hasPath ? path : "");
    const string lowerHost = torvessa::ToLowerCase(host);
    const string expectedPath = hasPath ? path : "/";

    FUZZ_CHECK(torvessa::UrlHost(url) == lowerHost);
    FUZZ_CHECK(torvessa::UrlObjectPath(url) == expectedPath);
    if (scheme != "https://") {
        FUZZ_CHECK(torvessa::HttpUrlHost(url) == lowerHost);
        FUZZ_CHECK(torvessa::HttpUrlObjectPath(url) == expectedPath);
        FUZZ_CHECK(torvessa::UrlPort(url) == (hasPort ? port : 80));
    } else {
        FUZZ_CHECK(torvessa::UrlPort(url) == (hasPort ? port : 443));
    }
}

}  // namespace

void fuzz::TestOneInput(Input& in) {
    const string url = in.Text();
    CheckAnyAddress(url);
    CheckBuiltAddress(in, url);
}
