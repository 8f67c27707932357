// The exchange on libcurl. Redirects are followed here rather than by libcurl, because the first
// request's target is set verbatim (CURLOPT_REQUEST_TARGET), which libcurl would reuse for every
// hop.
#include "http/exchange.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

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

// The thread's handle and the sockets it has open that the exchange watches. The sockets are
// declared first so that they outlive the handle, whose last connections close into them.
struct ThreadHandle {
    std::vector<curl_socket_t> watched;
    EasyHandle curl{curl_easy_init()};
};

// What the callbacks of one transfer write into.
struct Transfer {
    const Exchange* exchange = nullptr;
    CURL* handle = nullptr;
    ThreadHandle* thread = nullptr;
    RawBody body;
    std::size_t firstZero = RawBody::npos;  // the body's first zero byte, once one has arrived
    Text headers;                           // the current answer's header block
    bool headersComplete = false;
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
    if (line == "\r\n") {
        transfer->headersComplete = true;
        ReserveForBody(*transfer);
    }
    return n;
}

// Milliseconds since the server was last heard from on any established connection the exchange
// watches, data or the acknowledgement of what was sent; -1 while none is established (the
// connect time-out rules until then).
std::int64_t QuietMs(const Transfer& transfer) {
    std::int64_t quiet = -1;
    for (const curl_socket_t socket : transfer.thread->watched) {
        tcp_info info{};
        socklen_t length = sizeof info;
        if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
            info.tcpi_state != TCP_ESTABLISHED) {
            continue;
        }
        const std::int64_t since = std::min(info.tcpi_last_data_recv, info.tcpi_last_ack_recv);
        quiet = quiet == -1 ? since : std::min(quiet, since);
    }
    return quiet;
}

// libcurl asks this at least once a second, also while nothing arrives.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<const Transfer*>(user);
    const Exchange& exchange = *transfer->exchange;
    if (exchange.cancelled && exchange.cancelled()) return 1;
    return exchange.receiveIdleMs > 0 && QuietMs(*transfer) >= exchange.receiveIdleMs ? 1 : 0;
}

int OnSocketOpened(void* user, curl_socket_t socket, curlsocktype) {
    const auto* transfer = static_cast<const Transfer*>(user);
    if (transfer->exchange->sendTimeoutMs > 0) {
        // What is sent and stays unacknowledged this long breaks the connection: a send time-out
        // that holds however the bytes were handed to the socket.
        const unsigned int ms = static_cast<unsigned int>(transfer->exchange->sendTimeoutMs);
        setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &ms, sizeof ms);
    }
    transfer->thread->watched.push_back(socket);
    return CURL_SOCKOPT_OK;
}

int OnSocketClosing(void* user, curl_socket_t socket) {
    auto& watched = static_cast<ThreadHandle*>(user)->watched;
    watched.erase(std::remove(watched.begin(), watched.end(), socket), watched.end());
    return close(socket);
}

// A header line whose value is blank: libcurl takes such a line as "leave this header out".
bool HasBlankValue(const Text& line) {
    const std::size_t colon = line.find(':');
    return colon != Text::npos && colon > 0 && line.find_first_not_of(' ', colon + 1) == Text::npos;
}

// Which lines of the header text one request of the exchange leaves out.
struct LineFilter {
    bool cookie = false;  // the Cookie lines, on the way to another host
    bool body = false;    // Content-Type and Content-Length, once the body is dropped
};

HeaderList BuildHeaderList(const Exchange& exchange, bool sendBody, LineFilter filter) {
    // libcurl sends an entry as it is when something follows its colon, line breaks included,
    // but leaves out one whose value is blank. A blank line therefore rides on its neighbour
    // entry, after it or, when it comes first, before it, and goes out byte for byte.
    std::vector<Text> entries;
    Text leading;  // blank lines that no line has come before yet
    for (const Text& raw : SplitText(exchange.headerText, Text("\r\n"))) {
        if (raw.empty()) continue;
        if (filter.cookie && StartsWithIgnoringCase(raw, "Cookie:")) continue;
        if (filter.body && (StartsWithIgnoringCase(raw, "Content-Type:") ||
                            StartsWithIgnoringCase(raw, "Content-Length:"))) {
            continue;
        }
        // A bare CR or LF, or any other control byte, would start a line of its own.
        const Text line = EncodeHeaderValue(raw);
        if (!HasBlankValue(line)) {
            entries.push_back(leading + line);
            leading.clear();
        } else if (!entries.empty()) {
            entries.back() += "\r\n" + line;
        } else {
            leading += line + "\r\n";
        }
    }
    curl_slist* list = nullptr;
    for (const Text& entry : entries) list = curl_slist_append(list, entry.c_str());
    // Only blank lines: libcurl can send none of them with its spaces, and "Name;" is the
    // nearest it offers, the name with an empty value.
    for (const Text& line : SplitText(leading, Text("\r\n"))) {
        if (!line.empty())
            list = curl_slist_append(list, (line.substr(0, line.find(':')) + ";").c_str());
    }
    // No lines of libcurl's own beyond the Host and agent lines: these empty entries are never
    // sent, and they come after the header text's lines, which libcurl finds first.
    list = curl_slist_append(list, "Accept:");
    if (sendBody) list = curl_slist_append(list, "Content-Type:");
    list = curl_slist_append(list, "Expect:");
    return HeaderList(list);
}

bool HasCookieLine(const Text& headerText) {
    for (const Text& line : SplitText(headerText, Text("\r\n"))) {
        if (StartsWithIgnoringCase(line, "Cookie:")) return true;
    }
    return false;
}

// Scheme and host, in lower case, of a whole address; false when it cannot be parsed.
bool SchemeAndHost(const std::string& url, Text& scheme, Text& host) {
    UrlHandle parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return false;
    }
    char* part = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &part, 0) != CURLUE_OK) return false;
    scheme = ToLowerCase(part);
    curl_free(part);
    part = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK) return false;
    host = ToLowerCase(part);
    curl_free(part);
    return true;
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

Text EncodeHeaderValue(const Text& value) {
    static const char hex[] = "0123456789ABCDEF";
    Text out;
    out.reserve(value.size());
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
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
    thread_local ThreadHandle thread;
    if (!thread.curl) return result;
    curl_easy_reset(thread.curl.get());

    int port = exchange.port & 0xFFFF;  // the port is a 16-bit number on the wire
    if (port == 0) port = exchange.secure ? 443 : 80;
    const bool wholeUrl = !exchange.url.empty();
    const std::string origin = wholeUrl ? exchange.url
                                        : std::string(exchange.secure ? "https://" : "http://") +
                                              exchange.host + ":" + std::to_string(port) + "/";
    // An address that cannot be formed means the request cannot be set up at all.
    Text scheme;
    Text host;
    if ((!wholeUrl && exchange.host.empty()) || !SchemeAndHost(origin, scheme, host) ||
        (scheme != "http" && scheme != "https")) {
        return result;
    }
    result.opened = true;

    CURL* h = thread.curl.get();
    Transfer transfer;
    transfer.exchange = &exchange;
    transfer.handle = h;
    transfer.thread = &thread;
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
    curl_easy_setopt(h, CURLOPT_USERAGENT, EncodeHeaderValue(exchange.userAgent).c_str());
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 64L * 1024);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    const std::string proxy = viaProxy ? "http://" + *exchange.proxy : std::string();
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    if (!exchange.trustedCertificates.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, exchange.trustedCertificates.c_str());
    }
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
    if (exchange.sendTimeoutMs > 0 || exchange.receiveIdleMs > 0) {
        // The limits are set on, and read from, the exchange's own sockets: a connection kept
        // from an earlier exchange has neither, and one kept after it would carry them on.
        curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, OnSocketOpened);
        curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, OnSocketClosing);
        curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &thread);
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

    const Text firstHost = host;
    const bool ownCookieLine = HasCookieLine(exchange.headerText);
    bool bodyDropped = false;
    HeaderList headers;
    std::string cookies;
    for (int hop = 0;; ++hop) {
        // Each hop carries what belongs to its own host: the header text's Cookie line only to
        // the first host, the store's cookies to any other, and no lines of a dropped body.
        const LineFilter filter{host != firstHost, bodyDropped};
        headers = BuildHeaderList(exchange, post, filter);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        const bool storeCookies = exchange.cookiesFor && (filter.cookie || !ownCookieLine);
        cookies = storeCookies ? EncodeHeaderValue(exchange.cookiesFor(host)) : std::string();
        curl_easy_setopt(h, CURLOPT_COOKIE, cookies.empty() ? nullptr : cookies.c_str());

        transfer.body.clear();
        transfer.firstZero = RawBody::npos;
        transfer.headers.clear();
        transfer.headersComplete = false;
        const CURLcode code = curl_easy_perform(h);
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        char* next = nullptr;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
        Text nextScheme;
        Text nextHost;
        bool redirect = code == CURLE_OK && exchange.followRedirects && IsRedirect(status) &&
                        next != nullptr && IsWebAddress(next) &&
                        SchemeAndHost(next, nextScheme, nextHost);
        // Leaving TLS for plain text would hand what the secure request carries to anyone on
        // the way: such a redirect fails the request, as a redirect loop does.
        const bool downgrade = redirect && scheme == "https" && nextScheme == "http";
        if (redirect && !downgrade && hop < kMaxRedirects) {
            if (exchange.redirected) exchange.redirected(host, transfer.headers);
            const std::string location = next;
            curl_easy_setopt(h, CURLOPT_REQUEST_TARGET, nullptr);
            curl_easy_setopt(h, CURLOPT_URL, location.c_str());
            if (post && status != 307 && status != 308) {
                post = false;
                bodyDropped = true;
                curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
                curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
            }
            scheme = nextScheme;
            host = nextHost;
            continue;
        }
        result.status = status;
        result.host = host;
        result.body = std::move(transfer.body);
        result.textLength = std::min(transfer.firstZero, result.body.size());
        if (!redirect && transfer.headersComplete) result.rawHeaders = transfer.headers;
        if (redirect) {  // a redirect loop, or one that leaves TLS, is a failed request
            result.body.clear();
            result.textLength = 0;
        }
        break;
    }
    return result;
}

}  // namespace torvessa
