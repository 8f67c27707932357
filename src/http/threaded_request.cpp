// The threaded request: the caller's wait and the worker's exchange.
#include "http/threaded_request.h"

#include <memory>
#include <stop_token>
#include <string_view>
#include <utility>

#include "host/event_pump.h"
#include "host/worker.h"
#include "http/cookie_store.h"
#include "http/exchange.h"
#include "http/request_headers.h"
#include "http/url.h"
#include "text/bytes.h"
#include "text/codepage.h"
#include "text/extract.h"
#include "text/gbk_literal.h"
#include "text/numbers.h"
#include "text/text_ops.h"

namespace torvessa {
namespace {

constexpr std::int64_t kDefaultTimeoutMs = 60000;
constexpr std::size_t kRawHeaderBuffer = 2048;
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kSetCookie = "Set-Cookie: ";
constexpr std::string_view kDefaultAgent =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; .NET CLR "
    "3.0.04506.648; .NET CLR 3.5.21022)";

// The text of slot 6 that means "follow redirects": true, as the record writes it.
const Text& TrueText() { return GbkConstant("真"); }

bool Contains(const Text& text, const Text& what) { return FindText(text, what, 1, true) != -1; }

// What one request brings back from the exchange.
struct WorkerAnswer {
    bool opened = false;  // false: the request could not be set up, nothing came back
    RawBody body;
    std::size_t textLength = 0;  // the body read as text ends at its first zero byte
    Text rawHeaders;             // as the raw-header rule leaves them
};

// The cookie step: each "Set-Cookie: " line, less its first 12 bytes, split at the first "=".
void StoreCookies(const Text& rawHeaders, const Text& host) {
    const Text setCookie(kSetCookie);
    if (!Contains(rawHeaders, setCookie)) return;
    for (const Text& line : SplitText(rawHeaders, Text(kCrLf))) {
        if (!Contains(line, setCookie)) continue;
        const Text rest = ReplaceRange(line, 1, TextLength(setCookie));
        const Count equals = FindText(rest, "=");
        if (equals == -1) {
            CookieStore::Process().Set(host, {}, rest);
        } else {
            CookieStore::Process().Set(host, TextLeft(rest, equals - 1),
                                       TextRight(rest, TextLength(rest) - equals));
        }
    }
}

// The worker's request for the record's slots; the record itself is left as it is.
WorkerAnswer PerformRecordRequest(const RequestRecord& record,
                                  const std::function<bool()>& cancelled) {
    Text address = BytesToText(record[kSlotUrl]);
    const Text method = BytesToText(record[kSlotMethod]);
    const Text proxy = BytesToText(record[kSlotProxy]);
    const Bytes& postData = record[kSlotPostData];
    const Text cookies = BytesToText(record[kSlotCookies]);
    const bool followRedirects = BytesToText(record[kSlotFollowRedirects]) == TrueText();

    // A scheme is recognised in any case, as the secure test recognises it.
    if (!StartsWithIgnoringCase(address, "http://") && !IsSecureAddress(address)) {
        address = "http://" + address;
    }
    Exchange exchange;
    exchange.secure = IsSecureAddress(address);
    exchange.host = UrlHost(address);
    exchange.objectPath = UrlObjectPath(address);
    const Text given = BytesToText(record[kSlotHeaders]);
    exchange.userAgent = Contains(given, "User-Agent:")
                             ? TrimBoth(TextBetween(given, "User-Agent:", Text(kCrLf)))
                             : Text(kDefaultAgent);
    if (!proxy.empty()) exchange.proxy = proxy;
    exchange.port = UrlPort(address);
    // A secure request keeps automatic cookies and follows redirects whatever was asked.
    const bool automaticCookies = exchange.secure || TrimBoth(cookies).empty();
    exchange.followRedirects = exchange.secure || followRedirects;
    exchange.method = method;
    exchange.cancelled = cancelled;

    Text header = WithDefaultHeaderLines(given, address, kThreadedRequestLines);

    if (method == "POST") {
        exchange.sendBody = true;
        exchange.body = postData;
        if (!postData.empty()) {
            if (!Contains(header, "Content-Type")) {
                header += "Content-Type: application/x-www-form-urlencoded\r\n";
            }
            if (!Contains(header, "Content-Length")) {
                header +=
                    "Content-Length: " + IntToText(static_cast<std::int64_t>(postData.size())) +
                    Text(kCrLf);
            }
            if (!cookies.empty()) header += "Cookie: " + EncodeHeaderValue(cookies) + "\r\n\r\n";
        }
    } else if (method != "GET") {
        exchange.method.clear();
    }
    exchange.headerText = header;
    if (automaticCookies) {
        exchange.cookiesFor = [](const Text& host) {
            return CookieStore::Process().HeaderFor(host);
        };
    }
    // What a redirect on the way sets belongs to the host that sent it.
    exchange.redirected = [](const Text& host, const Text& rawHeaders) {
        StoreCookies(rawHeaders, host);
    };

    ExchangeResult result;
    if (!exchange.method.empty()) result = PerformExchange(exchange);
    WorkerAnswer answer;
    if (!result.opened) return answer;
    answer.opened = true;
    answer.body = std::move(result.body);
    answer.textLength = result.textLength;
    const bool fits = result.rawHeaders && result.rawHeaders->size() < kRawHeaderBuffer;
    answer.rawHeaders = fits ? *result.rawHeaders : BlankText(kRawHeaderBuffer);
    StoreCookies(answer.rawHeaders, result.host);
    return answer;
}

// The record as the caller fills it.
RequestRecord BuildRecord(const Text& url, std::int32_t method, const Text& proxy,
                          const Text& headers, const Bytes& postData, const Text& cookies) {
    RequestRecord record;
    record[kSlotUrl] = TextToBytes(url);
    record[kSlotMethod] = TextToBytes(method == kMethodPost ? "POST" : "GET");
    record[kSlotProxy] = TextToBytes(proxy);
    record[kSlotHeaders] = TextToBytes(headers);
    record[kSlotPostData] = postData;
    record[kSlotCookies] = TextToBytes(cookies);
    record[kSlotFollowRedirects] = TextToBytes(TrueText());
    return record;
}

// Where the worker puts the body: in the record, or as it came off the wire for a caller that
// reads it as text.
enum class BodyPlace { kRecord, kWire };

// What a worker hands back: its record, and the body when it came as it was on the wire.
struct WorkerRun {
    RequestRecord record;
    WireBody wire;
};

// The caller's side: HttpWorker on a worker, owning the record while it runs, and the wait for it
// while the window's events are dispatched. Empty when the time-out passed first; the worker is
// then asked to give up, and what it brings back is dropped.
std::optional<WorkerRun> AwaitRequest(RequestRecord record, BodyPlace place,
                                      std::optional<std::int32_t> timeoutSeconds) {
    const std::int64_t timeoutMs =
        timeoutSeconds ? static_cast<std::int64_t>(*timeoutSeconds) * 1000 : kDefaultTimeoutMs;
    return RunOnWorkerWhilePumping<WorkerRun>(
        InstalledEventPump(), timeoutMs,
        [record = std::move(record), place](std::stop_token stop) mutable {
            WorkerRun run;
            run.record = std::move(record);
            const auto cancelled = [&stop] { return stop.stop_requested(); };
            HttpWorker(run.record, cancelled, place == BodyPlace::kWire ? &run.wire : nullptr);
            return run;
        });
}

}  // namespace

const Text& TimeoutMessage() { return GbkConstant("超时返回，你可以把参数中的超时值设置长一些。"); }

void HttpWorker(RequestRecord& record, const std::function<bool()>& cancelled, WireBody* wireBody) {
    WorkerAnswer answer = PerformRecordRequest(record, cancelled);
    record[kSlotRawHeaders] = TextToBytes(answer.rawHeaders);
    if (wireBody != nullptr) {
        record[kSlotBody].clear();
        wireBody->bytes = std::move(answer.body);
        wireBody->textLength = answer.textLength;
    } else {
        record[kSlotBody].assign(answer.body.begin(), answer.body.end());
    }
}

Bytes HttpRequestThreaded(const Text& url, std::int32_t method, const Text& proxy,
                          const Text& headers, const Bytes& postData, const Text& cookies,
                          std::optional<std::int32_t> timeoutSeconds, Text* responseHeaders,
                          std::int32_t bodyConversion) {
    if (TrimBoth(url).empty()) return {};
    const bool converted = bodyConversion == kBodyAsUtf8 || bodyConversion == kBodyAsBig5;
    std::optional<WorkerRun> run =
        AwaitRequest(BuildRecord(url, method, proxy, headers, postData, cookies),
                     converted ? BodyPlace::kWire : BodyPlace::kRecord, timeoutSeconds);
    if (!run) return TextToBytes(TimeoutMessage());
    if (responseHeaders != nullptr) *responseHeaders = BytesToText(run->record[kSlotRawHeaders]);
    if (!converted) return std::move(run->record[kSlotBody]);
    // The conversions read the body as text, up to its first zero byte. The body is let go before
    // the result is copied out, so that no more than two bodies' worth is ever held.
    RawBody body = std::move(run->wire.bytes);
    const Text text = bodyConversion == kBodyAsUtf8 ? Utf8ToAnsi(body) : Big5ToGbkSimplified(body);
    RawBody().swap(body);
    return TextToBytes(text);
}

// The same request as HttpRequestThreaded with every option at its default, without taking the
// body through Bytes: a large page is held once, not twice.
Text FetchText(const Text& url) {
    if (TrimBoth(url).empty()) return {};
    std::optional<WorkerRun> run =
        AwaitRequest(BuildRecord(url, kMethodGet, {}, {}, {}, {}), BodyPlace::kWire, std::nullopt);
    if (!run) return TimeoutMessage();
    Text body = std::move(run->wire.bytes);
    body.resize(run->wire.textLength);
    return body;
}

}  // namespace torvessa
