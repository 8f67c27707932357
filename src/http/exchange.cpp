// The exchange on libcurl, in named steps: check the origin, configure the handle, choose the
// method, follow redirects. Redirects are followed here rather than by libcurl, because the first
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
#include <optional>
#include <string>
#include <vector>

#include "http/curl_handle.h"
#include "text/text_ops.h"

namespace torvessa {
namespace {

constexpr int kMaxRedirects = 10;
constexpr int kPlainPort = 80;
constexpr int kSecurePort = 443;

// The thread's handle, the buffer where libcurl puts its words for a failure, and the sockets it
// has open that the exchange watches. The sockets and the buffer are declared first so that they
// outlive the handle, whose last connections close into them.
struct ThreadHandle {
    std::vector<curl_socket_t> watched;
    char errorText[CURL_ERROR_SIZE] = {};
    EasyHandle curl = NewEasyHandle();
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
    ExchangeFailure stoppedBy = ExchangeFailure::kNone;  // a callback's reason to end it early
};

// Large bodies go into huge pages where the kernel offers them on request: faulting in 4 KiB
// pages one by one costs more than the transfer itself. Only the whole huge pages inside the
// block are advised; the allocator's own bookkeeping at its edges is left alone.
void AdviseHugePages(void* start, std::size_t size) {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    if (size < 2 * kHugePage) return;
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t first = (address + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (address + size) & ~(kHugePage - 1);
    // The advised range as offsets into the block, so that its pointer is the block's own.
    if (last > first)
        madvise(static_cast<char*>(start) + (first - address), last - first, MADV_HUGEPAGE);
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
    if (transfer->exchange->cancelled && transfer->exchange->cancelled()) {
        transfer->stoppedBy = ExchangeFailure::kCancelled;
        return 0;
    }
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
    auto* transfer = static_cast<Transfer*>(user);
    const Exchange& exchange = *transfer->exchange;
    if (exchange.cancelled && exchange.cancelled()) {
        transfer->stoppedBy = ExchangeFailure::kCancelled;
        return 1;
    }
    if (exchange.receiveIdleMs > 0 && QuietMs(*transfer) >= exchange.receiveIdleMs) {
        transfer->stoppedBy = ExchangeFailure::kServerSilent;
        return 1;
    }
    return 0;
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

// The list for one request; nullopt when libcurl had no memory for a line of it.
std::optional<HeaderList> BuildHeaderList(const Exchange& exchange, bool sendBody,
                                          LineFilter filter) {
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
    HeaderList list;
    bool complete = true;
    for (const Text& entry : entries) complete = complete && AppendHeader(list, entry.c_str());
    // Only blank lines: libcurl can send none of them with its spaces, and "Name;" is the
    // nearest it offers, the name with an empty value.
    for (const Text& line : SplitText(leading, Text("\r\n"))) {
        if (!line.empty()) {
            const Text nameOnly = line.substr(0, line.find(':')) + ";";
            complete = complete && AppendHeader(list, nameOnly.c_str());
        }
    }
    // No lines of libcurl's own beyond the Host and agent lines: these empty entries are never
    // sent, and they come after the header text's lines, which libcurl finds first.
    complete = complete && AppendHeader(list, "Accept:");
    if (sendBody) complete = complete && AppendHeader(list, "Content-Type:");
    complete = complete && AppendHeader(list, "Expect:");
    if (!complete) return std::nullopt;
    return list;
}

bool HasCookieLine(const Text& headerText) {
    for (const Text& line : SplitText(headerText, Text("\r\n"))) {
        if (StartsWithIgnoringCase(line, "Cookie:")) return true;
    }
    return false;
}

// Scheme and host, in lower case, of a whole address; false when it cannot be parsed.
bool SchemeAndHost(const std::string& url, Text& scheme, Text& host) {
    const UrlHandle parsed = NewUrlHandle();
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

ExchangeError Failure(ExchangeFailure failure, std::string message, int curlCode = CURLE_OK) {
    return {failure, curlCode, std::move(message)};
}

// Why libcurl's transfer ended with code: a callback's own reason, or libcurl's words for it.
ExchangeError TransferFailure(CURLcode code, const Transfer& transfer) {
    switch (transfer.stoppedBy) {
        case ExchangeFailure::kCancelled:
            return Failure(ExchangeFailure::kCancelled, "cancelled by the caller", code);
        case ExchangeFailure::kServerSilent:
            return Failure(ExchangeFailure::kServerSilent,
                           "nothing heard from the server for " +
                               std::to_string(transfer.exchange->receiveIdleMs) + " ms",
                           code);
        default:
            break;
    }
    const char* words = transfer.thread->errorText;
    return Failure(ExchangeFailure::kTransfer, *words != '\0' ? words : curl_easy_strerror(code),
                   code);
}

ExchangeError SetUpFailure(const EasyOptions& options) {
    return Failure(ExchangeFailure::kSetUp, options.FailureText(), options.failure());
}

// Where the first request goes.
struct Origin {
    std::string url;        // the whole address libcurl is given
    bool wholeUrl = false;  // the caller's own address rather than one formed from the pieces
    Text scheme;            // lower case, "http" or "https"
    Text host;              // lower case
    int port = kPlainPort;  // the port the pieces name, as sent on the wire
};

// Step 1, check the origin: the caller's whole address, or one formed from the pieces, that
// libcurl can read and that is http or https. nullopt when there is none, and then nothing is
// set up at all.
std::optional<Origin> CheckOrigin(const Exchange& exchange) {
    Origin origin;
    origin.port = exchange.port & 0xFFFF;  // the port is a 16-bit number on the wire
    if (origin.port == 0) origin.port = exchange.secure ? kSecurePort : kPlainPort;
    origin.wholeUrl = !exchange.url.empty();
    if (!origin.wholeUrl && exchange.host.empty()) return std::nullopt;
    origin.url = origin.wholeUrl ? exchange.url
                                 : std::string(exchange.secure ? "https://" : "http://") +
                                       exchange.host + ":" + std::to_string(origin.port) + "/";
    if (!SchemeAndHost(origin.url, origin.scheme, origin.host) ||
        (origin.scheme != "http" && origin.scheme != "https")) {
        return std::nullopt;
    }
    return origin;
}

// Step 2, configure the handle: the address and target, the protocol, the callbacks, the proxy,
// the trust and the limits; everything but the method and what each hop carries.
void ConfigureHandle(EasyOptions& options, const Exchange& exchange, const Origin& origin,
                     Transfer& transfer) {
    ThreadHandle& thread = *transfer.thread;
    // Never pick up a proxy from the environment: only the one the caller names. A proxy is
    // asked for the whole address; the port is named unless it is the usual one.
    const bool viaProxy = !exchange.secure && exchange.proxy && !exchange.proxy->empty();
    const Text path = exchange.objectPath.empty() ? Text("/") : exchange.objectPath;
    const Text target =
        viaProxy ? "http://" + exchange.host +
                       (origin.port == kPlainPort ? "" : ":" + std::to_string(origin.port)) +
                       EncodeRequestTarget(path)
                 : EncodeRequestTarget(path);
    const std::string proxy = viaProxy ? "http://" + *exchange.proxy : std::string();
    // libcurl keeps its own copies of the texts set here.
    options.Set(CURLOPT_NOSIGNAL, 1L)
        .Set(CURLOPT_ERRORBUFFER, thread.errorText)
        .Set(CURLOPT_URL, origin.url.c_str())
        .Set(CURLOPT_PROTOCOLS_STR, "http,https")
        .Set(CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1})
        .Set(CURLOPT_USERAGENT, EncodeHeaderValue(exchange.userAgent).c_str())
        .Set(CURLOPT_BUFFERSIZE, 64L * 1024)
        .Set(CURLOPT_WRITEFUNCTION, OnBody)
        .Set(CURLOPT_WRITEDATA, &transfer)
        .Set(CURLOPT_HEADERFUNCTION, OnHeader)
        .Set(CURLOPT_HEADERDATA, &transfer)
        .Set(CURLOPT_XFERINFOFUNCTION, OnProgress)
        .Set(CURLOPT_XFERINFODATA, &transfer)
        .Set(CURLOPT_NOPROGRESS, 0L)
        .Set(CURLOPT_PROXY, proxy.c_str());
    if (!origin.wholeUrl) options.Set(CURLOPT_REQUEST_TARGET, target.c_str());
    if (!exchange.trustedCertificates.empty()) {
        options.Set(CURLOPT_CAINFO, exchange.trustedCertificates.c_str());
    }
    if (exchange.connectTimeoutMs > 0) {
        options.Set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(exchange.connectTimeoutMs));
    }
    if (exchange.stallTimeoutMs > 0) {
        options.Set(CURLOPT_LOW_SPEED_LIMIT, 1L)
            .Set(CURLOPT_LOW_SPEED_TIME, static_cast<long>((exchange.stallTimeoutMs + 999) / 1000));
    }
    if (exchange.totalTimeoutMs > 0) {
        options.Set(CURLOPT_TIMEOUT_MS, static_cast<long>(exchange.totalTimeoutMs));
    }
    if (exchange.sendTimeoutMs > 0 || exchange.receiveIdleMs > 0) {
        // The limits are set on, and read from, the exchange's own sockets: a connection kept
        // from an earlier exchange has neither, and one kept after it would carry them on.
        options.Set(CURLOPT_FRESH_CONNECT, 1L)
            .Set(CURLOPT_FORBID_REUSE, 1L)
            .Set(CURLOPT_SOCKOPTFUNCTION, OnSocketOpened)
            .Set(CURLOPT_SOCKOPTDATA, &transfer)
            .Set(CURLOPT_CLOSESOCKETFUNCTION, OnSocketClosing)
            .Set(CURLOPT_CLOSESOCKETDATA, &thread);
    }
    // A body whose length the header text states itself may disagree with what is sent (a
    // caller's own Content-Length line goes out unchanged): its connection is not used again.
    if (exchange.sendBody && FindText(exchange.headerText, "Content-Length:", 1, true) != -1) {
        options.Set(CURLOPT_FORBID_REUSE, 1L);
    }
}

// Step 3, choose the method: HEAD, a body sent (POST or the caller's method), or GET; the method
// text goes out as given. True when a body is sent.
bool ChooseMethod(EasyOptions& options, const Exchange& exchange) {
    const char* custom = exchange.method.c_str();
    if (exchange.head) {
        options.Set(CURLOPT_NOBODY, 1L);
        // An answer to HEAD has no body to measure, so its length header is left for the caller
        // to read, whatever it holds, instead of failing the exchange when it is no number.
        options.Set(CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
        if (exchange.method != "HEAD") options.Set(CURLOPT_CUSTOMREQUEST, custom);
        return false;
    }
    if (exchange.sendBody) {
        options.Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange.body.size()))
            .Set(CURLOPT_POSTFIELDS, exchange.body.data());
        if (exchange.method != "POST") options.Set(CURLOPT_CUSTOMREQUEST, custom);
        return true;
    }
    options.Set(CURLOPT_HTTPGET, 1L);
    if (exchange.method != "GET") options.Set(CURLOPT_CUSTOMREQUEST, custom);
    return false;
}

// What one hop sends besides the method and target: its header lines and its Cookie line. They
// live here until the hop has been performed, since libcurl reads the list where it is.
struct HopLines {
    HeaderList headers;
    std::string cookies;
};

// Each hop carries what belongs to its own host: the header text's Cookie line only to the first
// host, the store's cookies to any other, and no lines of a dropped body. False when libcurl had
// no room for the lines or refused them.
bool SetHopLines(EasyOptions& options, const Exchange& exchange, bool post, LineFilter filter,
                 const Text& host, HopLines& lines) {
    std::optional<HeaderList> headers = BuildHeaderList(exchange, post, filter);
    if (!headers) return false;
    lines.headers = std::move(*headers);
    options.Set(CURLOPT_HTTPHEADER, lines.headers.get());
    const bool storeCookies =
        exchange.cookiesFor && (filter.cookie || !HasCookieLine(exchange.headerText));
    lines.cookies = storeCookies ? EncodeHeaderValue(exchange.cookiesFor(host)) : std::string();
    options.Set(CURLOPT_COOKIE, lines.cookies.empty() ? nullptr : lines.cookies.c_str());
    return options.ok();
}

// Step 4, follow redirects: performs the request, and again for each redirect that is followed,
// until a final answer comes or the exchange fails.
ExchangeResult FollowRedirects(EasyOptions& options, const Exchange& exchange, const Origin& origin,
                               bool post, Transfer& transfer) {
    ExchangeResult result;
    CURL* const h = options.handle();
    const Text firstHost = origin.host;
    Text scheme = origin.scheme;
    Text host = origin.host;
    bool bodyDropped = false;
    HopLines lines;
    for (int hop = 0;; ++hop) {
        const LineFilter filter{host != firstHost, bodyDropped};
        if (!SetHopLines(options, exchange, post, filter, host, lines)) {
            result.error = options.ok()
                               ? Failure(ExchangeFailure::kSetUp, "no memory for the header lines",
                                         CURLE_OUT_OF_MEMORY)
                               : SetUpFailure(options);
            return result;
        }
        result.opened = true;

        transfer.body.clear();
        transfer.firstZero = RawBody::npos;
        transfer.headers.clear();
        transfer.headersComplete = false;
        transfer.stoppedBy = ExchangeFailure::kNone;
        const CURLcode code = curl_easy_perform(h);
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        char* next = nullptr;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
        Text nextScheme;
        Text nextHost;
        const bool redirect = code == CURLE_OK && exchange.followRedirects && IsRedirect(status) &&
                              next != nullptr && IsWebAddress(next) &&
                              SchemeAndHost(next, nextScheme, nextHost);
        // Leaving TLS for plain text would hand what the secure request carries to anyone on
        // the way: such a redirect fails the request, as a redirect loop does.
        const bool downgrade = redirect && scheme == "https" && nextScheme == "http";
        if (redirect && !downgrade && hop < kMaxRedirects) {
            if (exchange.redirected) exchange.redirected(host, transfer.headers);
            const std::string location = next;
            options.Set(CURLOPT_REQUEST_TARGET, nullptr).Set(CURLOPT_URL, location.c_str());
            if (post && status != 307 && status != 308) {
                post = false;
                bodyDropped = true;
                options.Set(CURLOPT_HTTPGET, 1L).Set(CURLOPT_CUSTOMREQUEST, nullptr);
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
        if (code != CURLE_OK) {
            result.error = TransferFailure(code, transfer);
        } else if (downgrade) {
            result.error = Failure(ExchangeFailure::kInsecureRedirect,
                                   "a redirect from https to http is not followed");
        } else if (redirect) {
            result.error = Failure(ExchangeFailure::kTooManyRedirects,
                                   "more than " + std::to_string(kMaxRedirects) + " redirects");
        }
        if (redirect) {  // a redirect loop, or one that leaves TLS, is a failed request
            result.body.clear();
            result.textLength = 0;
        }
        return result;
    }
}

}  // namespace

namespace {

// Each byte that `escaped` picks as %XX with upper-case digits, every other byte as it is.
template <typename Pick>
Text EscapeBytes(const Text& text, Pick escaped) {
    static const char hex[] = "0123456789ABCDEF";
    Text out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (escaped(b)) {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

Text EncodeRequestTarget(const Text& path, BeyondAscii beyondAscii) {
    return EscapeBytes(path, [beyondAscii](unsigned char b) {
        return b <= 0x20 || b == 0x7F || (beyondAscii == BeyondAscii::kEscaped && b > 0x7F);
    });
}

Text EncodeHeaderValue(const Text& value) {
    return EscapeBytes(value, [](unsigned char b) { return b < 0x20 || b == 0x7F; });
}

ExchangeResult PerformExchange(const Exchange& exchange) {
    ExchangeResult result;
    // One handle per thread, reset for every exchange: its connections and name lookups carry
    // over to the next request to the same server, as a browser's would.
    thread_local ThreadHandle thread;
    if (!thread.curl) {
        result.error =
            Failure(ExchangeFailure::kSetUp, "libcurl could not make a handle", CURLE_FAILED_INIT);
        return result;
    }
    curl_easy_reset(thread.curl.get());

    const std::optional<Origin> origin = CheckOrigin(exchange);
    if (!origin) {
        result.error = Failure(ExchangeFailure::kBadAddress, "no http or https address to ask");
        return result;
    }
    Transfer transfer;
    transfer.exchange = &exchange;
    transfer.handle = thread.curl.get();
    transfer.thread = &thread;
    EasyOptions options(thread.curl.get());
    ConfigureHandle(options, exchange, *origin, transfer);
    const bool post = ChooseMethod(options, exchange);
    if (!options.ok()) {
        result.error = SetUpFailure(options);
        return result;
    }
    return FollowRedirects(options, exchange, *origin, post, transfer);
}

}  // namespace torvessa
