// The exchange on libcurl. Redirects are followed here rather than by libcurl, because the first
// request's target is set verbatim (CURLOPT_REQUEST_TARGET), which libcurl would reuse for every
// hop.
#include "http/exchange.h"

#include <curl/curl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "text/text_ops.h"

namespace torvessa {
namespace {

struct EasyCloser {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListFreer {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlFreer {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCloser>;
using HeaderList = std::unique_ptr<curl_slist, ListFreer>;
using UrlHandle = std::unique_ptr<CURLU, UrlFreer>;

constexpr int kMaxRedirects = 10;

void EnsureCurlInitialised() {
    static const CURLcode once = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)once;
}

bool StartsWithIgnoringCase(const Text& line, const Text& prefix) {
    return CompareText(TextLeft(line, TextLength(prefix)), prefix, false) == 0;
}

// What the callbacks of one transfer write into.
struct Transfer {
    const Exchange* exchange = nullptr;
    CURL* handle = nullptr;
    RawBody body;
    std::size_t firstZero = RawBody::npos;  // the body's first zero byte, once one has arrived
    Text headers;                           // the current answer's header block
    bool headersComplete = false;
    Text allHeaders;  // every header line of every answer
};

// Large bodies go into huge pages where the kernel offers them on request: faulting in 4 KiB
// pages one by one costs more than the transfer itself. Only the whole huge pages inside the
// block are advised; the allocator's own bookkeeping at its edges is left alone.
void AdviseHugePages(void* start, std::size_t size) {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    if (size < 2 * kHugePage) return;
    const auto first = (reinterpret_cast<std::uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(start) + size) & ~(kHugePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// Room for the whole body at once when the answer names its length: growing a large buffer step
// by step copies it again and again. A length that cannot be had is simply not reserved.
void ReserveForBody(Transfer& transfer) {
    constexpr curl_off_t kMostReserved = curl_off_t{1} << 30;
    curl_off_t length = -1;
    curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length <= 0 || length > kMostReserved) return;
    try {
        transfer.body.reserve(static_cast<std::size_t>(length));
        AdviseHugePages(transfer.body.data(), transfer.body.capacity());
    } catch (const std::bad_alloc&) {
    }
}

// The reads a body of fixed-size blocks would take for the next n bytes, each with its call before.
void BeforeReads(const Transfer& transfer, std::size_t n) {
    const Exchange& exchange = *transfer.exchange;
    if (!exchange.beforeRead) return;
    if (exchange.readBlock == 0) {
        exchange.beforeRead();
        return;
    }
    // A block starts at every multiple of the block size that the new bytes begin at or cross.
    const std::size_t held = transfer.body.size();
    const std::size_t blocks = (held + n + exchange.readBlock - 1) / exchange.readBlock -
                               (held + exchange.readBlock - 1) / exchange.readBlock;
    for (std::size_t i = 0; i < blocks; ++i) exchange.beforeRead();
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (transfer->exchange->cancelled && transfer->exchange->cancelled()) return 0;
    BeforeReads(*transfer, n);
    // Looked for while the block is still in the cache; a search of the whole body afterwards
    // reads it all back from memory.
    if (transfer->firstZero == RawBody::npos) {
        if (const void* zero = std::memchr(data, 0, n)) {
            transfer->firstZero = transfer->body.size() + (static_cast<const char*>(zero) - data);
        }
    }
    transfer->body.append(data, n);
    return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t n = size * count;
    Text line(data, n);
    // Header lines come back ended by CR LF, as the raw-header rules expect, also from a server
    // that ends them with a bare LF.
    if (!line.empty() && line.back() == '\n' && (n < 2 || line[n - 2] != '\r')) {
        line.insert(n - 1, 1, '\r');
    }
    if (line.rfind("HTTP/", 0) == 0) {
        transfer->headers.clear();
        transfer->headersComplete = false;
    }
    transfer->headers += line;
    transfer->allHeaders += line;
    if (line == "\r\n") {
        transfer->headersComplete = true;
        ReserveForBody(*transfer);
    }
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* exchange = static_cast<const Exchange*>(user);
    return exchange->cancelled && exchange->cancelled() ? 1 : 0;
}

HeaderList BuildHeaderList(const Exchange& exchange) {
    curl_slist* list = nullptr;
    bool accept = false;
    bool contentType = false;
    for (const Text& line : SplitText(exchange.headerText, Text("\r\n"))) {
        if (line.empty()) continue;
        accept = accept || StartsWithIgnoringCase(line, "Accept:");
        contentType = contentType || StartsWithIgnoringCase(line, "Content-Type:");
        list = curl_slist_append(list, line.c_str());
    }
    // libcurl's own lines that the header text did not ask for.
    if (!accept) list = curl_slist_append(list, "Accept:");
    if (exchange.sendBody && !contentType) list = curl_slist_append(list, "Content-Type:");
    list = curl_slist_append(list, "Expect:");
    return HeaderList(list);
}

bool IsWebAddress(const Text& address) {
    return StartsWithIgnoringCase(address, "http://") ||
           StartsWithIgnoringCase(address, "https://");
}

bool IsRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

Text EncodeRequestTarget(const Text& path, bool beyondAscii) {
    static const char hex[] = "0123456789ABCDEF";
    Text out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F || (beyondAscii && b > 0x7F)) {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

ExchangeResult PerformExchange(const Exchange& exchange) {
    EnsureCurlInitialised();
    ExchangeResult result;
    // One handle per thread, reset for every exchange: its connections and name lookups carry
    // over to the next request to the same server, as a browser's would.
    thread_local EasyHandle curl(curl_easy_init());
    if (!curl) return result;
    curl_easy_reset(curl.get());

    int port = exchange.port & 0xFFFF;  // the port is a 16-bit number on the wire
    if (port == 0) port = exchange.secure ? 443 : 80;
    const bool wholeUrl = !exchange.url.empty();
    const std::string origin = wholeUrl ? exchange.url
                                        : std::string(exchange.secure ? "https://" : "http://") +
                                              exchange.host + ":" + std::to_string(port) + "/";
    // An address that cannot be formed means the request cannot be set up at all.
    UrlHandle parsed(curl_url());
    if (!parsed || (!wholeUrl && exchange.host.empty()) ||
        curl_url_set(parsed.get(), CURLUPART_URL, origin.c_str(), 0) != CURLUE_OK) {
        return result;
    }
    char* scheme = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return result;
    const Text schemeText = scheme;
    curl_free(scheme);
    if (schemeText != "http" && schemeText != "https") return result;
    result.opened = true;

    CURL* h = curl.get();
    Transfer transfer;
    transfer.exchange = &exchange;
    transfer.handle = curl.get();
    const HeaderList headers = BuildHeaderList(exchange);
    // Never pick up a proxy from the environment: only the one the caller names. A proxy is
    // asked for the whole address; the port is named unless it is the usual one.
    const bool viaProxy = !exchange.secure && exchange.proxy && !exchange.proxy->empty();
    const Text path = exchange.objectPath.empty() ? Text("/") : exchange.objectPath;
    const Text target = viaProxy ? "http://" + exchange.host +
                                       (port == 80 ? "" : ":" + std::to_string(port)) +
                                       EncodeRequestTarget(path)
                                 : EncodeRequestTarget(path);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_URL, origin.c_str());
    if (!wholeUrl) curl_easy_setopt(h, CURLOPT_REQUEST_TARGET, target.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, exchange.userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 64L * 1024);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &exchange);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    const std::string proxy = viaProxy ? "http://" + *exchange.proxy : std::string();
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    if (!exchange.cookies.empty()) curl_easy_setopt(h, CURLOPT_COOKIE, exchange.cookies.c_str());
    if (exchange.connectTimeoutMs > 0) {
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(exchange.connectTimeoutMs));
    }
    if (exchange.stallTimeoutMs > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>((exchange.stallTimeoutMs + 999) / 1000));
    }
    if (exchange.totalTimeoutMs > 0) {
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(exchange.totalTimeoutMs));
    }

    // A body whose length the header text states itself may disagree with what is sent (a
    // caller's own Content-Length line goes out unchanged): its connection is not used again.
    if (exchange.sendBody && FindText(exchange.headerText, "Content-Length:", 1, true) != -1) {
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    }

    bool post = false;
    if (exchange.head) {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        // An answer to HEAD has no body to measure, so its length header is left for the caller
        // to read, whatever it holds, instead of failing the exchange when it is no number.
        curl_easy_setopt(h, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
        if (exchange.method != "HEAD")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, exchange.method.c_str());
    } else if (exchange.sendBody) {
        post = true;
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(exchange.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, exchange.body.data());
        if (exchange.method != "POST") {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, exchange.method.c_str());
        }
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        if (exchange.method != "GET")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, exchange.method.c_str());
    }

    for (int hop = 0;; ++hop) {
        transfer.body.clear();
        transfer.firstZero = RawBody::npos;
        transfer.headers.clear();
        transfer.headersComplete = false;
        const CURLcode code = curl_easy_perform(h);
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        char* next = nullptr;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
        const bool redirect = code == CURLE_OK && exchange.followRedirects && IsRedirect(status) &&
                              next != nullptr && IsWebAddress(next);
        if (redirect && hop < kMaxRedirects) {
            const std::string location = next;
            curl_easy_setopt(h, CURLOPT_REQUEST_TARGET, nullptr);
            curl_easy_setopt(h, CURLOPT_URL, location.c_str());
            if (post && status != 307 && status != 308) {
                post = false;
                curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
                curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
            }
            continue;
        }
        result.status = status;
        result.body = std::move(transfer.body);
        result.textLength = std::min(transfer.firstZero, result.body.size());
        if (!redirect && transfer.headersComplete) result.rawHeaders = transfer.headers;
        if (redirect) {  // a redirect loop is a failed request
            result.body.clear();
            result.textLength = 0;
        }
        break;
    }
    result.setCookieSource = std::move(transfer.allHeaders);
    return result;
}

}  // namespace torvessa
