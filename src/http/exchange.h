// One HTTP/1.1 exchange on libcurl, as the request routines describe it: the request line carries
// the object path as computed, the header text goes out as given, redirects are followed hop by
// hop, and the body and the final answer's raw headers come back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "text/text.h"

namespace torvessa {

// A body as it came off the wire, zero bytes included. It is kept in a string so that a caller
// who wants it as text takes it over without copying what may be hundreds of megabytes.
using RawBody = std::string;

struct Exchange {
    // A whole address for libcurl to parse and send as it sees fit, in place of the pieces below;
    // empty, the pieces are used (and an empty host among them cannot be asked).
    Text url;
    bool secure = false;
    Text host;
    std::int32_t port = 80;
    Text objectPath = "/";  // sent as it is, but for bytes that would break the request line
    Text method = "GET";    // sent exactly as given
    Text userAgent;
    Text headerText;  // lines ended by CR LF
    Bytes body;
    bool sendBody = false;
    std::optional<Text> proxy;  // host:port of an http proxy for plain requests
    Text cookies;               // the Cookie header value to add; "" for none
    bool followRedirects = true;
    bool head = false;

    // Limits; 0 means none.
    std::int32_t connectTimeoutMs = 0;
    std::int32_t stallTimeoutMs = 0;  // no byte moved for this long ends the exchange
    std::int32_t totalTimeoutMs = 0;

    // Asked often, from the exchange's own thread; true ends it at once.
    std::function<bool()> cancelled;
    // Called before each block of the body is taken: before every readBlock bytes of it when
    // that is set, otherwise before each piece as it arrives.
    std::function<void()> beforeRead;
    std::size_t readBlock = 0;
};

struct ExchangeResult {
    bool opened = false;             // false: the request could not even be set up
    RawBody body;                    // what arrived, also when the exchange broke off
    std::size_t textLength = 0;      // the body's bytes before its first zero byte
    std::optional<Text> rawHeaders;  // the final answer's status line and headers, CR LF form
    Text setCookieSource;            // raw headers of every answer on the way, for the cookie step
    long status = 0;
};

ExchangeResult PerformExchange(const Exchange& exchange);

// Bytes that would break a request line (controls, space, DEL) as %XX, and with beyondAscii the
// bytes past ASCII too; everything else as is.
Text EncodeRequestTarget(const Text& path, bool beyondAscii = false);

}  // namespace torvessa
