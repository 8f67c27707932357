// A scriptable HTTP/1.1 server on 127.0.0.1 for tests: it keeps every request byte for byte and
// answers with exactly the bytes a test asks for, hostile behaviour included.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace torvessa::test_support {

struct CapturedRequest {
    std::string raw;  // every byte received for this request: request line, headers, body
    std::string method, target, version;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    // Per the first Content-Length, or chunked decoded; may hold zero bytes. Bytes a client sends
    // beyond the length it declared are read as the start of its next request.
    std::string body;

    // The first value of the header, the name compared case-insensitively; "" if there is none.
    std::string Header(std::string_view name) const;
};

// What to do with one request; a handler returns one.
struct Reply {
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::string raw;  // sent as it is: status line, headers, body
    std::chrono::milliseconds delayBeforeReply{0};
    std::chrono::milliseconds delayBetweenBytes{0};  // one byte, then this pause, then the next
    // With delayBetweenBytes: this many bytes first go out at once, and the pauses come only
    // before each byte after them.
    std::size_t bytesBeforeTrickle = 0;
    // Ends the connection with a reset (SO_LINGER 0) once this many bytes are out, or after the
    // whole reply if it is shorter.
    std::size_t resetAfterBytes = npos;
    bool closeWithoutReply = false;  // the request is read and recorded, then a plain close
    bool neverReply = false;  // holds the connection until the client leaves or the server stops
    // After `raw`, this many bytes of the RepeatPattern sequence, made on the fly in big writes so
    // that gigabyte bodies cost no memory.
    std::uint64_t generatedBodyBytes = 0;
    // The connection is also closed after the reply when the request asks for it, the reply says
    // "Connection: close", or the reply's body can only end with the connection (no length).
    bool closeAfterReply = false;

    // 200 with Content-Type and Content-Length. extraHeaders are whole lines ("Name: v\r\n"); a
    // missing final CRLF is added.
    static Reply Ok(std::string body, std::string contentType = "text/plain",
                    std::string extraHeaders = "");
    // Any status. Content-Length is added unless extraHeaders already gives Content-Length or
    // Transfer-Encoding, or the status has no body (1xx, 204, 304); so a HEAD answer is
    // Status(200, "OK", "Content-Length: 123\r\n").
    static Reply Status(int code, std::string reason, std::string extraHeaders = "",
                        std::string body = "");
};

// Chunked transfer encoding of the given pieces, ending with the zero chunk and blank line.
// Empty pieces are skipped, since an empty chunk would end the body early.
std::string ChunkedBody(std::initializer_list<std::string_view> chunks);

// The byte at `offset` of the endless sequence that generated bodies carry. Its period (62) is
// no power of two, so a block dropped or repeated by a reader shows up.
char PatternByte(std::uint64_t offset);
// The first n bytes of that sequence.
std::string RepeatPattern(std::uint64_t n);

// Serves until destroyed. Each connection gets its own thread, so the handler must be safe to
// call from several threads at once. A request with "Expect: 100-continue" and a body is sent
// "100 Continue" before its body is read.
class LoopbackServer {
  public:
    using Handler = std::function<Reply(const CapturedRequest&)>;

    explicit LoopbackServer(Handler handler);  // binds 127.0.0.1 on an ephemeral port
    // On a given port of 127.0.0.1, for stand-in services whose address is fixed in advance.
    LoopbackServer(Handler handler, std::uint16_t port);
    ~LoopbackServer();  // returns promptly whatever the connections are doing
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string Url(std::string_view path = "/") const;  // "http://127.0.0.1:PORT" + path
    std::vector<CapturedRequest> Requests() const;       // complete requests, in arrival order
    std::size_t ConnectionCount() const;                 // connections accepted so far, open or not
    bool WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;

  private:
    class Connection;

    void AcceptLoop();
    void Serve(int fd);
    void Record(const CapturedRequest& request);
    void Forget(int fd);

    Handler handler_;
    int listenFd_ = -1;
    int wakeRead_ = -1;  // becomes readable, and stays so, once the server stops
    int wakeWrite_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    mutable std::condition_variable recorded_;
    std::vector<CapturedRequest> requests_;
    std::size_t connections_ = 0;
    std::set<int> openFds_;  // so the destructor can shut down what each thread is blocked on
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace torvessa::test_support
