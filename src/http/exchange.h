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
    bool followRedirects = true;
    bool head = false;

    // The Cookie header value for a host ("" for none), asked for the first host and for each
    // host a redirect leads to. A Cookie line of the header text stands in for it, but only
    // towards the first host: it was written for that one.
    std::function<Text(const Text& host)> cookiesFor;
    // Each redirect that is followed, with the host that sent it and its raw headers, so that
    // what it sets is kept for that host.
    std::function<void(const Text& host, const Text& rawHeaders)> redirected;

    // Limits; 0 means none.
    std::int32_t connectTimeoutMs = 0;  // name look-up and connecting together
    std::int32_t stallTimeoutMs = 0;    // no body byte moved for this long ends the exchange
    std::int32_t totalTimeoutMs = 0;
    std::int32_t sendTimeoutMs = 0;  // bytes sent and not acknowledged for this long end it
    std::int32_t receiveIdleMs = 0;  // nothing at all heard from the server for this long ends it

    // A file of certificates trusted in place of the system's authorities; empty: the system's.
    Text trustedCertificates;

    // Asked often, from the exchange's own thread; true ends it at once.
    std::function<bool()> cancelled;
    // Called before each block of the body is taken: before every readBlock bytes of it when
    // that is set, otherwise before each piece as it arrives.
    std::function<void()> beforeRead;
    std::size_t readBlock = 0;
};

// Why an exchange brought no final answer. The request routines answer their callers the same way
// whatever the cause; the cause is kept for the tests and for whoever reads a failure.
enum class ExchangeFailure {
    kNone,              // a final answer came (whatever its status)
    kBadAddress,        // no http or https address could be formed: nothing was set up
    kSetUp,             // libcurl had no handle, or refused an option: nothing was sent
    kTransfer,          // libcurl's transfer failed: no connection, TLS refused, cut short, ...
    kCancelled,         // the caller's cancelled() said so
    kServerSilent,      // nothing heard from the server for receiveIdleMs
    kTooManyRedirects,  // more redirects than the exchange follows, a loop most likely
    kInsecureRedirect,  // a redirect from https to http, which is never followed
};

struct ExchangeError {
    ExchangeFailure failure = ExchangeFailure::kNone;
    int curlCode = 0;     // libcurl's CURLcode where libcurl said what went wrong; 0 otherwise
    std::string message;  // libcurl's own words for it (its error buffer), or ours
};

struct ExchangeResult {
    bool opened = false;             // false: the request could not even be set up
    RawBody body;                    // what arrived, also when the exchange broke off
    std::size_t textLength = 0;      // the body's bytes before its first zero byte
    std::optional<Text> rawHeaders;  // the final answer's status line and headers, CR LF form
    Text host;                       // the host, lower case, that gave the final answer
    long status = 0;
    ExchangeError error;  // failure kNone when the final answer came
};

ExchangeResult PerformExchange(const Exchange& exchange);

// Which bytes past ASCII a request target escapes.
enum class BeyondAscii { kAsIs, kEscaped };

// Bytes that would break a request line (controls, space, DEL) as %XX, and the bytes past ASCII
// too when asked; everything else as is.
Text EncodeRequestTarget(const Text& path, BeyondAscii beyondAscii = BeyondAscii::kAsIs);

// Control bytes (below 0x20, and DEL) as %XX, so that a value cannot end its header line and
// start one of its own; everything else, spaces included, as is.
Text EncodeHeaderValue(const Text& value);

}  // namespace torvessa
