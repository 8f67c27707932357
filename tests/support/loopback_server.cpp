// The loopback test server: accepting, reading requests off the wire, and sending scripted
// replies byte for byte.
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <exception>
#include <optional>
#include <system_error>

namespace torvessa::test_support {
namespace {

// Bounds what a misbehaving client can make the server hold.
constexpr std::size_t kMaxHead = 1 << 20;
// Caps a Content-Length and the running total of chunk sizes at 1 GiB.
constexpr std::uint64_t kMaxBody = 1ull << 30;

// Generated bodies repeat these 62 characters, so the byte at body offset i is kPattern[i % 62],
// and a client can check any byte from its offset alone.
constexpr std::string_view kPattern =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Folds ASCII letters only. Every other byte, multi-byte text included, is compared exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

// A case-insensitive substring test, so a Connection value of "keep-alive, Close" counts as
// containing "close".
bool ContainsNoCase(std::string_view haystack, std::string_view needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                       [](char x, char y) { return Lower(x) == Lower(y); }) != haystack.end();
}

// Removes spaces and tabs only. CR is handled separately by StripCr.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string_view StripCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Index just past the blank line that ends a head, or npos. Bare LF line ends are accepted.
std::size_t FindHeadEnd(std::string_view s) {
    // For "GET / HTTP/1.1\r\nHost: x\r\n\r\nbody" this returns the index of 'b'.
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t nl = s.find('\n', pos);
        if (nl == std::string_view::npos) return std::string_view::npos;
        // The pos > 0 test keeps an empty first line from counting as the end of a head.
        if (StripCr(s.substr(pos, nl - pos)).empty() && pos > 0) return nl + 1;
        pos = nl + 1;
    }
    return std::string_view::npos;
}

// The lines of a head, without line ends, the final blank line excluded.
std::vector<std::string_view> HeadLines(std::string_view head) {
    // Stops at the first empty line, so a slice that includes the closing blank line yields only
    // the lines before it.
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < head.size()) {
        std::size_t nl = head.find('\n', pos);
        if (nl == std::string_view::npos) nl = head.size();
        const std::string_view line = StripCr(head.substr(pos, nl - pos));
        if (line.empty()) break;
        lines.push_back(line);
        pos = nl + 1;
    }
    return lines;
}

std::vector<std::pair<std::string, std::string>> ParseHeaders(
    const std::vector<std::string_view>& lines) {
    std::vector<std::pair<std::string, std::string>> headers;
    // Starts at 1 to skip the request or status line. A line that begins with a space or tab is
    // folded into the previous value with one space. Lines without a colon are dropped, and names
    // are kept exactly as sent.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.empty()) continue;
        if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
            headers.back().second += ' ';
            headers.back().second += Trim(line);
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        headers.emplace_back(std::string(line.substr(0, colon)),
                             std::string(Trim(line.substr(colon + 1))));
    }
    return headers;
}

// Accepts only digits, plus a-f in either case for base 16, after trimming; there is no sign and
// no 0x prefix. For example, "ff" in base 16 gives 255.
std::optional<std::uint64_t> ParseNumber(std::string_view s, int base) {
    s = Trim(s);
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : s) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && Lower(c) >= 'a' && Lower(c) <= 'f') {
            digit = Lower(c) - 'a' + 10;
        } else {
            return std::nullopt;
        }
        // Rejects any value where value * base + digit would pass UINT64_MAX, checked before
        // multiplying so nothing wraps.
        if (value > (UINT64_MAX - static_cast<std::uint64_t>(digit)) / base) return std::nullopt;
        value = value * base + static_cast<std::uint64_t>(digit);
    }
    return value;
}

// Makes the extra headers end in CRLF so the blank line that follows still ends the head. An empty
// string stays empty.
std::string EndLines(std::string headers) {
    if (!headers.empty() && !headers.ends_with("\r\n")) headers += "\r\n";
    return headers;
}

// Whether the connection has to end after this reply for the client to see where it ends.
bool MustClose(const CapturedRequest& request, const Reply& reply) {
    // A close asked for by the reply or the client ends the connection, and so does HTTP/1.0
    // without keep-alive. Otherwise the reply's own head decides: if it cannot be parsed, or it
    // gives no Content-Length or Transfer-Encoding, the client can only see the body's end when
    // the connection closes.
    if (reply.closeAfterReply) return true;
    const std::string connection = request.Header("Connection");
    if (ContainsNoCase(connection, "close")) return true;
    if (request.version == "HTTP/1.0" && !ContainsNoCase(connection, "keep-alive")) return true;

    const std::size_t headEnd = FindHeadEnd(reply.raw);
    if (headEnd == std::string::npos) return true;
    const std::vector<std::string_view> lines =
        HeadLines(std::string_view(reply.raw).substr(0, headEnd));
    if (lines.empty()) return true;
    const std::string_view statusLine = lines.front();
    const std::size_t space = statusLine.find(' ');
    if (space == std::string_view::npos) return true;
    // The code is the three characters after the first space: "HTTP/1.1 200 OK" gives 200.
    const auto code = ParseNumber(statusLine.substr(space + 1, 3), 10);
    if (!code) return true;
    // Replies to HEAD, and 1xx, 204 and 304 replies, carry no body, so they need no length.
    bool hasLength = request.method == "HEAD" || *code < 200 || *code == 204 || *code == 304;
    for (const auto& [name, value] : ParseHeaders(lines)) {
        if (EqualsNoCase(name, "Connection") && ContainsNoCase(value, "close")) return true;
        if (EqualsNoCase(name, "Content-Length") || EqualsNoCase(name, "Transfer-Encoding")) {
            hasLength = true;
        }
    }
    return !hasLength;
}

// One period-aligned block of the pattern, long enough that any start phase leaves a big write.
const std::string& PatternBlock() {
    // 62 × 4096 bytes, built once on first use. Callers take slices that start at most 61 bytes in
    // and are at most size - 62 bytes long, so a slice never runs past the end.
    static const std::string block = RepeatPattern(kPattern.size() * 4096);
    return block;
}

void SetLinger0(int fd) {
    // Lingering on with a timeout of 0 makes the later close send a reset instead of an orderly
    // end.
    const linger lingerOff{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lingerOff, sizeof lingerOff);
}

}  // namespace

// Returns the first header whose name matches without regard to case, or "" when there is none, so
// an absent header and an empty one look the same.
std::string CapturedRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualsNoCase(key, name)) return value;
    }
    return "";
}

// Content-Length always comes from the body's size, and the extra headers follow it.
Reply Reply::Ok(std::string body, std::string contentType, std::string extraHeaders) {
    Reply reply;
    reply.raw = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
                EndLines(std::move(extraHeaders)) + "\r\n" + body;
    return reply;
}

// Parses the caller's headers to see whether they already frame the body. A placeholder first
// entry is needed because ParseHeaders skips index 0. For example, Status(404, "Not Found") gives
// "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n".
Reply Reply::Status(int code, std::string reason, std::string extraHeaders, std::string body) {
    extraHeaders = EndLines(std::move(extraHeaders));
    std::vector<std::string_view> lines{"HTTP/1.1"};
    // EndLines guarantees that non-empty headers end in a newline, so find always succeeds inside
    // this loop.
    for (std::size_t pos = 0; pos < extraHeaders.size();) {
        const std::size_t nl = extraHeaders.find('\n', pos);
        lines.push_back(StripCr(std::string_view(extraHeaders).substr(pos, nl - pos)));
        pos = nl + 1;
    }
    // A Content-Length is added only when the status allows a body and the caller's headers do not
    // already set a length or an encoding.
    bool needsLength = code >= 200 && code != 204 && code != 304;
    for (const auto& [name, value] : ParseHeaders(lines)) {
        if (EqualsNoCase(name, "Content-Length") || EqualsNoCase(name, "Transfer-Encoding")) {
            needsLength = false;
        }
    }
    Reply reply;
    reply.raw = "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\n" + extraHeaders;
    if (needsLength) reply.raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    reply.raw += "\r\n" + body;
    return reply;
}

// Empty chunks are skipped, because a zero size would end the body early. For {"abc"} the result
// is "3\r\nabc\r\n0\r\n\r\n", with sizes in lowercase hex.
std::string ChunkedBody(std::initializer_list<std::string_view> chunks) {
    std::string out;
    for (const std::string_view chunk : chunks) {
        if (chunk.empty()) continue;
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        out += size;
        out += chunk;
        out += "\r\n";
    }
    out += "0\r\n\r\n";
    return out;
}

char PatternByte(std::uint64_t offset) { return kPattern[offset % kPattern.size()]; }

std::string RepeatPattern(std::uint64_t n) {
    std::string out(n, '\0');
    for (std::uint64_t i = 0; i < n; ++i) out[i] = PatternByte(i);
    return out;
}

// The socket of one connection, with every wait cut short when the server stops.
class LoopbackServer::Connection {
  public:
    // fd may be -1 when the object is used only for Sleep, as AcceptLoop does.
    Connection(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd) {}

    // Waits for more bytes; false on end of stream, error, or stop.
    bool Fill() {
        // Waits with no timeout for data or the wake pipe. The pipe gets one byte at stop and is
        // never read, so after a stop every Fill and Sleep returns false at once.
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        for (;;) {
            const int ready = poll(fds, 2, -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0 || fds[1].revents != 0) return false;
            break;
        }
        char chunk[65536];
        for (;;) {
            // One recv per call, appending at most 64 KiB. A return of 0 means the client closed
            // its side.
            const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
    }

    // Sleeps for the given time; false if the server stopped meanwhile.
    bool Sleep(std::chrono::milliseconds duration) const {
        const auto deadline = std::chrono::steady_clock::now() + duration;
        for (;;) {
            // Rounding up keeps a fraction of a millisecond from becoming a zero timeout and a
            // busy loop. The value is capped to fit poll's int, and EINTR just recomputes what is
            // left.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return true;
            pollfd wake{wakeFd_, POLLIN, 0};
            const int ready =
                poll(&wake, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
            if (ready > 0) return false;
            if (ready < 0 && errno != EINTR) return false;
        }
    }

    bool Send(const char* data, std::size_t size) {
        while (size > 0) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a
            // SIGPIPE. The loop resends after partial writes.
            const ssize_t n = send(fd_, data, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // The next whole request, or nothing when the client leaves, breaks the framing, or the
    // server stops.
    std::optional<CapturedRequest> ReadRequest() {
        std::size_t headEnd;
        for (;;) {
            // Stray blank lines between requests are allowed and belong to no request.
            const std::size_t start = buffer_.find_first_not_of("\r\n");
            buffer_.erase(0, start == std::string::npos ? buffer_.size() : start);
            headEnd = FindHeadEnd(buffer_);
            if (headEnd != std::string::npos) break;
            // Gives up once an unfinished head grows past kMaxHead.
            if (buffer_.size() > kMaxHead || !Fill()) return std::nullopt;
        }

        CapturedRequest request;
        const std::vector<std::string_view> lines =
            HeadLines(std::string_view(buffer_).substr(0, headEnd));
        // Leading CR and LF bytes were stripped, so the first line is non-empty and lines has at
        // least one entry.
        const std::string_view requestLine = lines.front();
        const std::size_t firstSpace = requestLine.find(' ');
        // The method runs to the first space. The version is the last word, taken only if it
        // starts with "HTTP/", and the target is what lies between. "GET /a b HTTP/1.1" gives the
        // target "/a b"; without a version, the whole rest is the target.
        request.method = requestLine.substr(0, firstSpace);
        if (firstSpace != std::string_view::npos) {
            std::string_view rest = requestLine.substr(firstSpace + 1);
            const std::size_t lastSpace = rest.rfind(' ');
            if (lastSpace != std::string_view::npos &&
                rest.substr(lastSpace + 1).starts_with("HTTP/")) {
                request.version = rest.substr(lastSpace + 1);
                rest = rest.substr(0, lastSpace);
            }
            request.target = rest;
        }
        request.headers = ParseHeaders(lines);

        std::size_t end = headEnd;
        // When both are present, chunked wins and Content-Length is ignored.
        const bool chunked = ContainsNoCase(request.Header("Transfer-Encoding"), "chunked");
        const std::string lengthText = request.Header("Content-Length");
        std::uint64_t length = 0;
        if (!chunked && !lengthText.empty()) {
            const auto parsed = ParseNumber(lengthText, 10);
            if (!parsed || *parsed > kMaxBody) return std::nullopt;
            length = *parsed;
        }
        // The interim 100 Continue goes out before the body is read, and only when a body is
        // expected.
        if ((chunked || length > 0) && EqualsNoCase(request.Header("Expect"), "100-continue")) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            if (!Send(kContinue.data(), kContinue.size())) return std::nullopt;
        }

        if (chunked) {
            for (;;) {
                std::size_t nl;
                while ((nl = buffer_.find('\n', end)) == std::string::npos) {
                    if (buffer_.size() - end > kMaxHead || !Fill()) return std::nullopt;
                }
                std::string_view sizeLine =
                    StripCr(std::string_view(buffer_).substr(end, nl - end));
                // Chunk extensions after ';' are ignored.
                sizeLine = sizeLine.substr(0, sizeLine.find(';'));
                const auto size = ParseNumber(sizeLine, 16);
                // Bounding the running total by kMaxBody also keeps end + size far from overflow.
                if (!size || request.body.size() + *size > kMaxBody) return std::nullopt;
                end = nl + 1;
                if (*size == 0) {
                    // Trailers, up to the blank line.
                    for (;;) {
                        while ((nl = buffer_.find('\n', end)) == std::string::npos) {
                            if (buffer_.size() - end > kMaxHead || !Fill()) return std::nullopt;
                        }
                        const bool blank =
                            StripCr(std::string_view(buffer_).substr(end, nl - end)).empty();
                        end = nl + 1;
                        if (blank) break;
                    }
                    break;
                }
                // Waits until the chunk data and at least one following byte are buffered, so the
                // CR or LF check below has a byte to read.
                while (buffer_.size() < end + *size + 1) {
                    if (!Fill()) return std::nullopt;
                }
                request.body.append(buffer_, end, *size);
                end += *size;
                // Accepts CRLF or a bare LF after the data. Anything else is a framing error and
                // ends the connection.
                if (buffer_[end] == '\r') {
                    ++end;
                    while (buffer_.size() <= end) {
                        if (!Fill()) return std::nullopt;
                    }
                }
                if (buffer_[end] != '\n') return std::nullopt;
                ++end;
            }
        } else {
            while (buffer_.size() < end + length) {
                if (!Fill()) return std::nullopt;
            }
            request.body = buffer_.substr(end, length);
            end += length;
        }

        // raw keeps this request's exact bytes, chunk framing included. Erasing only up to end
        // leaves a pipelined next request in the buffer.
        request.raw = buffer_.substr(0, end);
        buffer_.erase(0, end);
        return request;
    }

    // Drops whatever arrives until the client leaves or the server stops.
    void Drain() {
        while (Fill()) buffer_.clear();
    }

    int fd() const { return fd_; }

  private:
    int fd_;
    int wakeFd_;
    std::string buffer_;
};

LoopbackServer::LoopbackServer(Handler handler) : LoopbackServer(std::move(handler), 0) {}

LoopbackServer::LoopbackServer(Handler handler, std::uint16_t port) : handler_(std::move(handler)) {
    int wake[2];
    // The wake pipe gets one byte at destruction to stop every poller. The listening socket is
    // non-blocking, so an accept after a poll wake-up with nothing pending returns instead of
    // blocking.
    if (pipe2(wake, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];

    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a port. getsockname then reads the one actually bound into
    // port_.
    address.sin_port = htons(port);
    const int reuse = 1;
    // SO_REUSEADDR lets a given port be bound again while earlier connections on it are still
    // closing.
    if (listenFd_ >= 0) setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    socklen_t length = sizeof address;
    if (listenFd_ < 0 ||
        bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenFd_, 64) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // errno is saved before the close calls can change it. Everything opened so far is closed
        // here, because the destructor does not run when a constructor throws.
        const int error = errno;
        if (listenFd_ >= 0) close(listenFd_);
        close(wakeRead_);
        close(wakeWrite_);
        throw std::system_error(error, std::generic_category(), "loopback listen");
    }
    port_ = ntohs(address.sin_port);
    // The acceptor starts last, once every field it reads is set.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

// The order matters: set the flag, wake every poll through the pipe, join the acceptor so no new
// workers appear, shut down open sockets to break blocked sends, join the workers, and only then
// close the shared descriptors.
LoopbackServer::~LoopbackServer() {
    stopping_ = true;
    const char byte = 0;
    // Retried on EINTR so that the byte is written.
    while (write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
    }
    acceptor_.join();
    {
        // Threads blocked in send() on a full socket only wake this way.
        std::lock_guard lock(mutex_);
        for (const int fd : openFds_) shutdown(fd, SHUT_RDWR);
    }
    // The acceptor is gone, so nothing adds workers any more.
    for (std::thread& worker : workers_) worker.join();
    close(listenFd_);
    close(wakeRead_);
    close(wakeWrite_);
}

std::string LoopbackServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<CapturedRequest> LoopbackServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LoopbackServer::ConnectionCount() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

bool LoopbackServer::WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return recorded_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void LoopbackServer::AcceptLoop() {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    while (!stopping_) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        // A stop ends the loop even when a connection is waiting to be accepted.
        if (fds[1].revents != 0) break;
        if ((fds[0].revents & POLLIN) == 0) continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors, say: back off instead of spinning on a readable socket.
            if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
                // A temporary Connection with fd -1 is used only for its Sleep, which still
                // returns early at stop.
                Connection(-1, wakeRead_).Sleep(std::chrono::milliseconds(10));
            }
            continue;
        }
        // Trickled replies must leave one byte per write, not wait for the client's ACK.
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // The descriptor is added to the set, counted and given its worker under one lock, so the
        // destructor sees each open socket before it can block in a worker.
        std::lock_guard lock(mutex_);
        openFds_.insert(fd);
        ++connections_;
        workers_.emplace_back([this, fd] { Serve(fd); });
    }
}

void LoopbackServer::Record(const CapturedRequest& request) {
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    // Notified after the lock is released. WaitForRequests rechecks the count under the lock.
    recorded_.notify_all();
}

void LoopbackServer::Forget(int fd) {
    {
        // Once out of the set, the destructor no longer touches the descriptor, so the number
        // cannot be reused under it.
        std::lock_guard lock(mutex_);
        openFds_.erase(fd);
    }
    close(fd);
}

// For each request on the connection: record it before calling the handler, so waiters see it even
// when the reply is delayed, then apply the reply's options in turn. The loop ends on a failed
// read, a handler exception, a reset, a write failure or a reply that needs a close.
void LoopbackServer::Serve(int fd) {
    Connection connection(fd, wakeRead_);
    bool reset = false;
    while (!stopping_) {
        std::optional<CapturedRequest> request = connection.ReadRequest();
        if (!request) break;
        Record(*request);

        Reply reply;
        try {
            // A throwing handler is logged and ends only this connection.
            reply = handler_(*request);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "loopback server: handler threw: %s\n", error.what());
            break;
        } catch (...) {
            std::fprintf(stderr, "loopback server: handler threw\n");
            break;
        }

        // closeWithoutReply closes at once. neverReply reads and discards input until the client
        // leaves or the server stops.
        if (reply.closeWithoutReply) break;
        if (reply.neverReply) {
            connection.Drain();
            break;
        }
        // A stop during the delay ends the connection without sending anything.
        if (!connection.Sleep(reply.delayBeforeReply)) break;

        const std::uint64_t budget = reply.resetAfterBytes;
        std::uint64_t sent = 0;
        bool ok = true;
        // Sends up to the reset budget, trickling when asked; false when the connection must end.
        auto emit = [&](const char* data, std::size_t size) {
            // Each call is clipped to what is left of the reset budget and returns false once the
            // budget is used up. With trickling, the first bytesBeforeTrickle bytes go out in one
            // write and then one byte per pause. For example, with 10 and a 12-byte head, 10 bytes
            // go out, then two single bytes, each after a pause.
            size = static_cast<std::size_t>(std::min<std::uint64_t>(size, budget - sent));
            if (reply.delayBetweenBytes.count() > 0) {
                std::size_t i = 0;
                if (sent < reply.bytesBeforeTrickle) {
                    i = static_cast<std::size_t>(
                        std::min<std::uint64_t>(size, reply.bytesBeforeTrickle - sent));
                    if (!connection.Send(data, i)) return false;
                    sent += i;
                }
                for (; i < size; ++i) {
                    // The pause is skipped only before the very first byte of the reply.
                    if (sent > 0 && !connection.Sleep(reply.delayBetweenBytes)) return false;
                    if (!connection.Send(data + i, 1)) return false;
                    ++sent;
                }
            } else {
                if (!connection.Send(data, size)) return false;
                sent += size;
            }
            return sent < budget;
        };
        ok = emit(reply.raw.data(), reply.raw.size());
        const std::string& block = PatternBlock();
        for (std::uint64_t offset = 0; ok && offset < reply.generatedBodyBytes;) {
            // Starting the slice at offset % 62 keeps generated byte o equal to PatternByte(o): at
            // offset 100 the slice starts at block[38], which is kPattern[38].
            const std::size_t phase = static_cast<std::size_t>(offset % kPattern.size());
            const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(
                block.size() - kPattern.size(), reply.generatedBodyBytes - offset));
            ok = emit(block.data() + phase, size);
            offset += size;
        }
        // Any reply with a reset budget ends in a reset, whether or not the whole budget was sent.
        if (reply.resetAfterBytes != Reply::npos) {
            reset = true;
            break;
        }
        if (!ok || MustClose(*request, reply)) break;
    }
    // Lingering is set to zero just before Forget closes the socket, so the client sees a reset
    // instead of an orderly close.
    if (reset) SetLinger0(fd);
    Forget(fd);
}

}  // namespace torvessa::test_support
