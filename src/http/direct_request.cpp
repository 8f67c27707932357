// The direct request on the shared exchange.
#include "http/direct_request.h"

#include <string_view>

#include "host/event_pump.h"
#include "http/exchange.h"
#include "http/request_headers.h"
#include "http/url.h"
#include "text/bytes.h"
#include "text/numbers.h"
#include "text/text_ops.h"

namespace torvessa {
namespace {

constexpr std::int32_t kFacilityTimeoutMs = 18000;
constexpr std::size_t kRawHeaderBuffer = 1024;
constexpr std::size_t kReadBlock = 512;
constexpr std::string_view kAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

void Pump(EventPump* pump) {
    if (pump != nullptr) pump->PumpMessages();
}

}  // namespace

Bytes HttpRequestDirect(const Text& url, const std::optional<Text>& method,
                        const std::optional<Text>& proxy, const Text& headers, const Text& postData,
                        Text* responseHeaders) {
    Exchange exchange;
    exchange.host = HttpUrlHost(url);
    exchange.port = UrlPort(url);
    exchange.objectPath = HttpUrlObjectPath(url);
    exchange.userAgent = kAgent;
    exchange.proxy = proxy;
    exchange.method = (method && ToUpperCase(*method) == "POST") ? *method : Text("GET");
    exchange.connectTimeoutMs = kFacilityTimeoutMs;
    exchange.stallTimeoutMs = kFacilityTimeoutMs;
    // The body is read 512 bytes at a time with the events dispatched before each read, and the
    // read that finds the end is one more.
    EventPump* const pump = InstalledEventPump();
    // The pump is called once for every 512-byte block that arriving bytes begin or cross: 1300
    // bytes onto an empty body cost ceil(1300/512) = 3 calls.
    exchange.beforeRead = [pump] { Pump(pump); };
    exchange.readBlock = kReadBlock;

    Text header = WithDefaultHeaderLines(headers, url, kDirectRequestLines);
    // The method is only "GET" or the caller's POST here, so any POST sends a body; with empty
    // postData it is empty and no Content lines are added.
    if (exchange.method != "GET") {
        exchange.sendBody = true;
        if (!postData.empty()) {
            header += "Content-Type: application/x-www-form-urlencoded\r\n";
            // A Content-Length line in the header text also keeps this connection from being
            // reused.
            header += "Content-Length: " + IntToText(TextLength(postData)) + "\r\n";
            exchange.body = TextToBytes(postData);
        }
    }
    exchange.headerText = header;

    ExchangeResult result = PerformExchange(exchange);
    // Failing before any request went out returns nothing and leaves responseHeaders as it was.
    if (!result.opened) return {};
    Pump(pump);
    if (responseHeaders != nullptr) {
        // rawHeaders is absent when the last answer was an unfollowed redirect or its header block
        // never ended.
        const bool fits = result.rawHeaders && result.rawHeaders->size() < kRawHeaderBuffer;
        *responseHeaders = fits ? *result.rawHeaders : BlankText(kRawHeaderBuffer);
    }
    return Bytes(result.body.begin(), result.body.end());
}

}  // namespace torvessa
