// The direct request on the shared exchange.
#include "http/direct_request.h"

#include "host/desktop.h"
#include "http/exchange.h"
#include "http/url.h"
#include "text/bytes.h"
#include "text/numbers.h"
#include "text/text_ops.h"

namespace torvessa {
namespace {

constexpr std::int32_t kFacilityTimeoutMs = 18000;
constexpr std::size_t kRawHeaderBuffer = 1024;
// Constants here are never destroyed: workers may still use them while the process ends.
const Text& kAgent = *new Text("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)");
const Text& kAcceptLine = *new Text(
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n");

bool Contains(const Text& text, const Text& what) { return FindText(text, what, 1, true) != -1; }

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
    exchange.beforeRead = [] { PumpMessages(); };
    exchange.readBlock = 512;

    Text header = headers;
    if (!Contains(header, "Accept: ")) header += kAcceptLine;
    // Escaped as the request line is: the address may hold line breaks of its own.
    if (!Contains(header, "Referer: ")) header += "Referer: " + EncodeRequestTarget(url) + "\r\n";
    if (!Contains(header, "Accept-Language: ")) header += "Accept-Language: zh-cn\r\n";
    if (exchange.method != "GET") {
        exchange.sendBody = true;
        if (!postData.empty()) {
            header += "Content-Type: application/x-www-form-urlencoded\r\n";
            header += "Content-Length: " + IntToText(TextLength(postData)) + "\r\n";
            exchange.body = TextToBytes(postData);
        }
    }
    exchange.headerText = header;

    ExchangeResult result = PerformExchange(exchange);
    if (!result.opened) return {};
    PumpMessages();
    if (responseHeaders != nullptr) {
        const bool fits = result.rawHeaders && result.rawHeaders->size() < kRawHeaderBuffer;
        *responseHeaders = fits ? *result.rawHeaders : BlankText(kRawHeaderBuffer);
    }
    return Bytes(result.body.begin(), result.body.end());
}

}  // namespace torvessa
