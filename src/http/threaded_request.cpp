// The threaded request: the caller's wait and the worker's exchange.
#include "http/threaded_request.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "host/desktop.h"
#include "http/cookie_store.h"
#include "http/exchange.h"
#include "http/url.h"
#include "http/worker_pool.h"
#include "text/bytes.h"
#include "text/codepage.h"
#include "text/extract.h"
#include "text/gbk_literal.h"
#include "text/numbers.h"
#include "text/text_ops.h"
#include "text/uptime.h"

namespace torvessa {
namespace {

constexpr std::int64_t kDefaultTimeoutMs = 60000;
constexpr std::size_t kRawHeaderBuffer = 2048;
// Constants here are never destroyed: workers may still use them while the process ends.
const Text& kCrLf = *new Text("\r\n");
const Text& kDefaultAgent = *new Text(
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; .NET CLR "
    "3.0.04506.648; .NET CLR 3.5.21022)");
const Text& kAcceptLine = *new Text(
    "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
    "application/msword, */*\r\n");

bool Contains(const Text& text, const Text& what) { return FindText(text, what, 1, true) != -1; }

// What one request brings back from its worker.
struct WorkerAnswer {
    bool opened = false;  // false: the request could not be set up, nothing came back
    RawBody body;
    std::size_t textLength = 0;  // the body read as text ends at its first zero byte
    Text rawHeaders;             // as the raw-header rule leaves them
};

// What the caller and its worker share. The worker holds it for as long as it runs, so a caller
// that gave up after a time-out releases nothing the worker still writes to.
struct WorkerShared {
    std::mutex mutex;
    std::condition_variable ended;
    RequestRecord record;
    WorkerAnswer answer;
    bool done = false;
    std::function<void()> wake;  // cleared by the caller before it returns
    std::atomic<bool> cancel{false};
};

// A text ends at its first zero byte.
void CutAtZero(Text& text) {
    if (const std::size_t zero = text.find('\0'); zero != Text::npos) text.resize(zero);
}

// The cookie step: each "Set-Cookie: " line, less its first 12 bytes, split at the first "=".
void StoreCookies(const Text& rawHeaders, const Text& host) {
    if (!Contains(rawHeaders, "Set-Cookie: ")) return;
    for (const Text& line : SplitText(rawHeaders, kCrLf)) {
        if (!Contains(line, "Set-Cookie: ")) continue;
        const Text rest = ReplaceRange(line, 1, 12);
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
    static const Text& kTrue = *new Text(Gbk("真"));
    Text address = BytesToText(record[0]);
    const Text method = BytesToText(record[1]);
    const Text proxy = BytesToText(record[2]);
    Text header = BytesToText(record[3]);
    const Bytes& postData = record[4];
    const Text cookies = BytesToText(record[5]);
    const bool followRedirects = BytesToText(record[6]) == kTrue;

    // A scheme is recognised in any case, as the secure test recognises it.
    if (CompareText(TextLeft(address, 7), "http://", false) != 0 && !IsSecureAddress(address)) {
        address = "http://" + address;
    }
    Exchange exchange;
    exchange.secure = IsSecureAddress(address);
    exchange.host = UrlHost(address);
    exchange.objectPath = UrlObjectPath(address);
    exchange.userAgent = Contains(header, "User-Agent:")
                             ? TrimBoth(TextBetween(header, "User-Agent:", kCrLf))
                             : kDefaultAgent;
    if (!proxy.empty()) exchange.proxy = proxy;
    exchange.port = UrlPort(address);
    // A secure request keeps automatic cookies and follows redirects whatever was asked.
    const bool automaticCookies = exchange.secure || TrimBoth(cookies).empty();
    exchange.followRedirects = exchange.secure || followRedirects;
    exchange.method = method;
    exchange.cancelled = cancelled;

    if (!Contains(header, "Accept")) header += kAcceptLine;
    if (Contains(header, "RefererNo")) {
        header = ReplaceSubtext(header, "RefererNo", {}, std::nullopt, 1, true);
    } else if (!Contains(header, "Referer")) {
        // Escaped as the request line is: the address may hold line breaks of its own.
        header += "Referer: " + EncodeRequestTarget(address) + kCrLf;
    }
    if (!Contains(header, "Accept-Language")) header += "Accept-Language: zh-cn\r\n";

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
                    kCrLf;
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

// The caller's side: starts the worker and waits for it, dispatching window events, until it
// ends or the time-out passes. Empty when the time-out passed first.
std::optional<WorkerAnswer> AwaitRequest(const Text& url, std::int32_t method, const Text& proxy,
                                         const Text& headers, const Bytes& postData,
                                         const Text& cookies,
                                         std::optional<std::int32_t> timeoutSeconds) {
    auto shared = std::make_shared<WorkerShared>();
    RequestRecord& record = shared->record;
    record[0] = TextToBytes(url);
    record[1] = TextToBytes(method == kMethodPost ? "POST" : "GET");
    record[2] = TextToBytes(proxy);
    record[3] = TextToBytes(headers);
    record[4] = postData;
    record[5] = TextToBytes(cookies);
    record[6] = TextToBytes(Gbk("真"));

    Desktop* desktop = InstalledDesktop();
    shared->wake = [desktop, shared = shared.get()] {
        if (desktop != nullptr) desktop->Wake();
        shared->ended.notify_all();
    };
    // When no worker can be had, only the time-out can end the wait.
    const bool started = RunOnWorker([shared] {
        RequestRecord mine;
        {
            const std::lock_guard lock(shared->mutex);
            mine = shared->record;
        }
        WorkerAnswer answer =
            PerformRecordRequest(mine, [&shared] { return shared->cancel.load(); });
        const std::lock_guard lock(shared->mutex);
        shared->answer = std::move(answer);
        shared->done = true;
        if (shared->wake) shared->wake();
    });

    const std::uint32_t start = UptimeMs();
    const std::int64_t timeoutMs =
        timeoutSeconds ? static_cast<std::int64_t>(*timeoutSeconds) * 1000 : kDefaultTimeoutMs;
    const auto waitMs =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(timeoutMs, 0, UINT32_MAX));
    bool timedOut = false;
    bool done = false;
    for (;;) {
        if (desktop != nullptr) {
            desktop->WaitForEvents(waitMs);
        } else {
            std::unique_lock lock(shared->mutex);
            shared->ended.wait_for(lock, std::chrono::milliseconds(waitMs),
                                   [&] { return shared->done; });
        }
        const std::uint32_t elapsed = UptimeMs() - start;
        timedOut = static_cast<std::int64_t>(elapsed) >= timeoutMs;
        PumpMessages();
        {
            const std::lock_guard lock(shared->mutex);
            done = started && shared->done;
        }
        if (done || timedOut) break;
    }
    const std::lock_guard lock(shared->mutex);
    shared->wake = nullptr;
    shared->cancel = true;  // no effect on a worker that has ended
    if (timedOut) return std::nullopt;
    return std::move(shared->answer);
}

}  // namespace

const Text& TimeoutMessage() {
    static const Text& message = *new Text(Gbk("超时返回，你可以把参数中的超时值设置长一些。"));
    return message;
}

void HttpWorker(RequestRecord& record, const std::function<bool()>& cancelled) {
    WorkerAnswer answer = PerformRecordRequest(record, cancelled);
    record[0].assign(answer.body.begin(), answer.body.end());
    record[5] = TextToBytes(answer.rawHeaders);
}

Bytes HttpRequestThreaded(const Text& url, std::int32_t method, const Text& proxy,
                          const Text& headers, const Bytes& postData, const Text& cookies,
                          std::optional<std::int32_t> timeoutSeconds, Text* responseHeaders,
                          std::int32_t bodyConversion) {
    if (TrimBoth(url).empty()) return {};
    std::optional<WorkerAnswer> answer =
        AwaitRequest(url, method, proxy, headers, postData, cookies, timeoutSeconds);
    if (!answer) return TextToBytes(TimeoutMessage());
    if (responseHeaders != nullptr) {
        *responseHeaders = std::move(answer->rawHeaders);
        CutAtZero(*responseHeaders);
    }
    RawBody body = std::move(answer->body);
    if (bodyConversion != kBodyAsUtf8 && bodyConversion != kBodyAsBig5) {
        return Bytes(body.begin(), body.end());
    }
    // The conversions read the body as text, up to its first zero byte. The body is let go before
    // the result is copied out, so that no more than two bodies' worth is ever held.
    Text converted = bodyConversion == kBodyAsUtf8 ? Utf8ToAnsi(body) : Big5ToGbkSimplified(body);
    RawBody().swap(body);
    return TextToBytes(converted);
}

// The same request as HttpRequestThreaded with every option at its default, without taking the
// body through Bytes: a large page is held once, not twice.
Text FetchText(const Text& url) {
    if (TrimBoth(url).empty()) return {};
    std::optional<WorkerAnswer> answer = AwaitRequest(url, 0, {}, {}, {}, {}, std::nullopt);
    if (!answer) return TimeoutMessage();
    Text body = std::move(answer->body);
    body.resize(answer->textLength);
    return body;
}

}  // namespace torvessa
