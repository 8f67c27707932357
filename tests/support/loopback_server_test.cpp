// Checks of the loopback test server itself, driven by a bare POSIX socket client so that no
// HTTP library hides what goes over the wire.
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace torvessa::test_support {
namespace {

using namespace std::literals;

// A blocking client whose every read gives up after ten seconds, so no check can hang.
class Client {
  public:
    // Both timeouts are set before connecting. A recv that waits out the receive timeout fails
    // with EAGAIN, which Fill records, so a connection left open reads as an error rather than a
    // clean end. The connect result is stored rather than asserted, so each test decides how to
    // treat a refused connection.
    explicit Client(std::uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        const timeval limit{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        connected_ = connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    // A Client going out of scope is how these tests make a connection leave abruptly, as at the
    // end of each loop pass in SurvivesClientsThatLeaveEarly.
    ~Client() { close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return connected_; }
    // Sends FIN only: the server sees the end of the request stream, while this side can still
    // read.
    void ShutdownWrite() { shutdown(fd_, SHUT_WR); }

    // Loops because send may accept fewer bytes than given. MSG_NOSIGNAL turns a write to a closed
    // peer into a failed call instead of SIGPIPE. A zero or negative result stops with false.
    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Exactly n bytes, or fewer if the stream ends first.
    std::string Read(std::size_t n) {
        // The loop has no body on purpose: Fill appends until n bytes are buffered or the stream
        // stops. Bytes beyond n stay in pending_, so pipelined responses are returned by later
        // calls.
        while (pending_.size() < n && Fill()) {
        }
        std::string out = pending_.substr(0, n);
        pending_.erase(0, out.size());
        return out;
    }

    // One response framed by its Content-Length; a HEAD answer has no body whatever it says.
    std::string ReadResponse(bool head = false) {
        // For "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc" the blank line is found at 34, so
        // end becomes 38 and Read takes 41 bytes, exactly the response. If the stream ends before
        // a blank line, whatever arrived is returned.
        std::size_t end;
        while ((end = pending_.find("\r\n\r\n")) == std::string::npos && Fill()) {
        }
        if (end == std::string::npos) return Read(pending_.size());
        end += 4;
        std::size_t length = 0;
        const std::size_t at = pending_.find("Content-Length: ");
        // The match must lie before end, so a Content-Length in a later pipelined response is not
        // used. The header must be spelled exactly "Content-Length: ". A 100 Continue has none, so
        // only its head is read.
        if (!head && at != std::string::npos && at < end) {
            length = std::stoul(pending_.substr(at + 16));
        }
        return Read(end + length);
    }

    // Everything up to the end of the stream; error is 0 for a clean end, else errno.
    std::string ReadToEnd(int& error) {
        // Fill stops on a clean close (lastError_ 0) or on a failure such as a reset or the
        // ten-second timeout; the buffered bytes are then all drained.
        while (Fill()) {
        }
        error = lastError_;
        return Read(pending_.size());
    }

    // Whether nothing at all, not even the end of the stream, arrives within the time.
    bool Silent(std::chrono::milliseconds time) {
        // Buffered bytes count as something arrived, hence the pending_ check. A peer close would
        // make POLLIN ready, so only a poll timeout (0) means silence.
        pollfd fd{fd_, POLLIN, 0};
        return pending_.empty() && poll(&fd, 1, static_cast<int>(time.count())) == 0;
    }

  private:
    // lastError_ is overwritten by every recv, so it describes only the last one: 0 for an orderly
    // end, errno for a failure. Both return false so the read loops stop.
    bool Fill() {
        char chunk[65536];
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        lastError_ = n < 0 ? errno : 0;
        if (n <= 0) return false;
        pending_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_;
    bool connected_ = false;
    int lastError_ = 0;
    std::string pending_;
};

// Four requests share one keep-alive connection. The HEAD reply declares five billion bytes but
// sends none, so it must be read with head=true or the client would wait for a body.
TEST(LoopbackServer, RecordsKeepAliveRequestsByteForByte) {
    LoopbackServer server([](const CapturedRequest& request) {
        if (request.method == "HEAD") return Reply::Status(200, "OK", "Content-Length: 5000000000");
        return Reply::Ok("got " + request.target + " " + std::to_string(request.body.size()));
    });
    EXPECT_EQ(server.Url("/x?y"), "http://127.0.0.1:" + std::to_string(server.Port()) + "/x?y");

    const std::string get =
        "GET /a?x=1#frag&y HTTP/1.1\r\nHost: h\r\nX-Case: One\r\nx-case: two\r\n\r\n";
    const std::string head = "HEAD /big HTTP/1.1\r\nHost: h\r\n\r\n";
    // The s suffix keeps the NUL, so the body is a, NUL, b, matching Content-Length 3.
    const std::string post = "POST /p HTTP/1.1\r\nContent-Length: 3\r\n\r\na\0b"s;
    const std::string after = "GET /after HTTP/1.1\r\n\r\n";

    Client client(server.Port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.Send(get));
    EXPECT_EQ(client.ReadResponse(), Reply::Ok("got /a?x=1#frag&y 0").raw);
    ASSERT_TRUE(client.Send(head));
    EXPECT_EQ(client.ReadResponse(true), "HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\n");
    // Pipelined: the second request arrives in the same segment as the first one's body.
    ASSERT_TRUE(client.Send(post + after));
    EXPECT_EQ(client.ReadResponse(), Reply::Ok("got /p 3").raw);
    EXPECT_EQ(client.ReadResponse(), Reply::Ok("got /after 0").raw);

    // A zero timeout checks only the count already recorded. The fifth request must not appear
    // within 50ms, and one accepted connection proves all four shared it.
    ASSERT_TRUE(server.WaitForRequests(4, 0ms));
    EXPECT_FALSE(server.WaitForRequests(5, 50ms));
    EXPECT_EQ(server.ConnectionCount(), 1u);
    const std::vector<CapturedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].raw, get);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/a?x=1#frag&y");
    EXPECT_EQ(requests[0].version, "HTTP/1.1");
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // Both spellings of X-Case are kept in order and case as sent. Header matches
    // case-insensitively and returns the first, "One".
    EXPECT_EQ(requests[0].headers, (Headers{{"Host", "h"}, {"X-Case", "One"}, {"x-case", "two"}}));
    EXPECT_EQ(requests[0].Header("X-CASE"), "One");
    EXPECT_EQ(requests[0].Header("Missing"), "");
    EXPECT_EQ(requests[1].raw, head);
    EXPECT_EQ(requests[1].method, "HEAD");
    EXPECT_EQ(requests[2].raw, post);
    EXPECT_EQ(requests[2].body, "a\0b"s);
    EXPECT_EQ(requests[3].raw, after);
    EXPECT_EQ(requests[3].headers, Headers{});
}

TEST(LoopbackServer, DecodesChunkedBodiesAfterContinue) {
    LoopbackServer server([](const CapturedRequest& request) { return Reply::Ok(request.body); });
    Client client(server.Port());
    ASSERT_TRUE(client.connected());
    const std::string head =
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nExpect: 100-continue\r\n\r\n";
    // Sizes are hex with an ignored extension: 3 gives abc, A (10) gives d, e, NUL, f through l.
    // The trailer follows the zero chunk, so the decoded body is 13 bytes.
    const std::string body = "3;ext=1\r\nabc\r\nA\r\nde\0fghijkl\r\n0\r\nTrailer: t\r\n\r\n"s;
    ASSERT_TRUE(client.Send(head));
    EXPECT_EQ(client.ReadResponse(), "HTTP/1.1 100 Continue\r\n\r\n");
    // Split inside the chunk data, so that the decoder has to wait for the rest.
    ASSERT_TRUE(client.Send(body.substr(0, 15)));
    EXPECT_FALSE(server.WaitForRequests(1, 50ms));
    ASSERT_TRUE(client.Send(body.substr(15)));
    EXPECT_EQ(client.ReadResponse(), Reply::Ok("abcde\0fghijkl"s).raw);

    // ChunkedBody drops the empty piece, so two chunks are sent, and raw must equal that encoding
    // byte for byte.
    const std::string helper = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
                               ChunkedBody({"one", "", RepeatPattern(300)});
    ASSERT_TRUE(client.Send(helper));
    EXPECT_EQ(client.ReadResponse(), Reply::Ok("one" + RepeatPattern(300)).raw);

    const std::vector<CapturedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // raw keeps framing and trailer while body holds only data. The server's 100 Continue appears
    // in neither.
    EXPECT_EQ(requests[0].raw, head + body);
    EXPECT_EQ(requests[0].body, "abcde\0fghijkl"s);
    EXPECT_EQ(requests[1].raw, helper);
}

TEST(LoopbackServer, ReplyBuildersAndPattern) {
    // Ok puts Content-Type, then Content-Length, before the extra header and adds the CRLF that
    // "Set-Cookie: a" lacks.
    EXPECT_EQ(Reply::Ok("hi", "text/html", "Set-Cookie: a").raw,
              "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n"
              "Set-Cookie: a\r\n\r\nhi");
    EXPECT_EQ(Reply::Status(302, "Found", "Location: /next\r\n").raw,
              "HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n");
    // A lower-case transfer-encoding still suppresses Content-Length, so the check ignores case.
    EXPECT_EQ(Reply::Status(200, "OK", "transfer-encoding: chunked\r\n", ChunkedBody({"ab"})).raw,
              "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n");
    EXPECT_EQ(Reply::Status(204, "No Content").raw, "HTTP/1.1 204 No Content\r\n\r\n");
    EXPECT_EQ(ChunkedBody({}), "0\r\n\r\n");
    // Chunk sizes are lower-case hex: 26 is 1a.
    EXPECT_EQ(ChunkedBody({std::string(26, 'x')}),
              "1a\r\n" + std::string(26, 'x') + "\r\n0\r\n\r\n");
    const std::string pattern = RepeatPattern(130);
    // Equal 62-byte halves show the period. Unequal 64-byte blocks show that a power-of-two block
    // size does not repeat it.
    EXPECT_EQ(pattern.substr(0, 62), pattern.substr(62, 62));
    EXPECT_NE(pattern.substr(0, 64), pattern.substr(64, 64));
    // 62 × 1000000007 + 5 leaves remainder 5 modulo 62, and the offset is beyond 32 bits.
    EXPECT_EQ(PatternByte(62ull * 1000000007 + 5), pattern[5]);
}

// Each answer must end in an orderly close (error 0, not the EAGAIN of a timeout). The reasons are
// a body with no length, a Connection: close request, and an HTTP/1.0 request.
TEST(LoopbackServer, ClosesWhenTheClientAsksOrTheBodyRunsToTheEnd) {
    LoopbackServer server([](const CapturedRequest& request) {
        if (request.target == "/unframed") {
            Reply reply;
            reply.raw = "HTTP/1.1 200 OK\r\n\r\nto the end";
            return reply;
        }
        return Reply::Ok("framed");
    });
    for (const std::string request :
         {"GET /unframed HTTP/1.1\r\n\r\n", "GET / HTTP/1.1\r\nConnection: close\r\n\r\n",
          "GET / HTTP/1.0\r\n\r\n"}) {
        SCOPED_TRACE(request);
        Client client(server.Port());
        ASSERT_TRUE(client.Send(request));
        int error = -1;
        const std::string answer = client.ReadToEnd(error);
        EXPECT_EQ(error, 0);
        EXPECT_TRUE(answer.ends_with(request.starts_with("GET /u") ? "to the end" : "framed"));
    }
}

// Six requests reach the handler here: close, reset, generated-reset, trickle, generated, never.
// The final count checks that.
TEST(LoopbackServer, HostileReplies) {
    LoopbackServer server([](const CapturedRequest& request) {
        Reply reply = Reply::Ok(RepeatPattern(1000));
        if (request.target == "/close") reply.closeWithoutReply = true;
        if (request.target == "/reset") reply.resetAfterBytes = 100;
        if (request.target == "/never") reply.neverReply = true;
        if (request.target == "/trickle") {
            reply = Reply::Ok("0123456789");
            reply.delayBetweenBytes = 2ms;
        }
        if (request.target == "/generated") {
            reply = Reply::Status(200, "OK", "Content-Length: 8388613");
            reply.generatedBodyBytes = 8388613;
        }
        if (request.target == "/generated-reset") {
            reply = Reply::Status(200, "OK", "Content-Length: 1000000");
            reply.generatedBodyBytes = 1000000;
            // The reset point is the head size plus 500000, so the cut falls inside the generated
            // body.
            reply.resetAfterBytes = reply.raw.size() + 500000;
        }
        return reply;
    });
    auto ask = [&](const std::string& target, int& error) {
        Client client(server.Port());
        EXPECT_TRUE(client.Send("GET " + target + " HTTP/1.1\r\n\r\n"));
        return client.ReadToEnd(error);
    };
    int error = -1;

    // closeWithoutReply gives no bytes and an orderly end, not a reset.
    EXPECT_EQ(ask("/close", error), "");
    EXPECT_EQ(error, 0);

    const std::string full = Reply::Ok(RepeatPattern(1000)).raw;
    // The check allows fewer than 100 bytes, requiring only that whatever arrived is an exact
    // prefix of the full reply.
    const std::string cut = ask("/reset", error);
    EXPECT_EQ(error, ECONNRESET);
    EXPECT_LE(cut.size(), 100u);
    EXPECT_EQ(cut, full.substr(0, cut.size()));

    const std::string generatedHead = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n";
    const std::string partial = ask("/generated-reset", error);
    EXPECT_EQ(error, ECONNRESET);
    EXPECT_LE(partial.size(), generatedHead.size() + 500000);
    // Any body bytes received must be the pattern starting at offset 0.
    if (partial.size() > generatedHead.size()) {
        EXPECT_EQ(partial.substr(generatedHead.size()),
                  RepeatPattern(partial.size() - generatedHead.size()));
    }

    {
        Client client(server.Port());
        ASSERT_TRUE(client.Send("GET /trickle HTTP/1.1\r\n\r\n"));
        const auto start = std::chrono::steady_clock::now();
        const std::string answer = client.ReadResponse();
        EXPECT_EQ(answer, Reply::Ok("0123456789").raw);
        // A lower bound only: proof that the pauses happened, not a claim about speed.
        EXPECT_GE(std::chrono::steady_clock::now() - start, (answer.size() - 1) * 2ms);
    }
    {
        Client client(server.Port());
        ASSERT_TRUE(client.Send("GET /generated HTTP/1.1\r\n\r\n"));
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 8388613\r\n\r\n";
        EXPECT_EQ(client.Read(head.size()), head);
        std::uint64_t offset = 0;
        bool same = true;
        // 8388613 is 8 MiB plus 5, so reads come in eight 1 MiB blocks and one of 5. Each byte is
        // compared with PatternByte at its absolute offset; a mismatch or an early end stops the
        // loop.
        while (offset < 8388613 && same) {
            const std::string block =
                client.Read(std::min<std::uint64_t>(1 << 20, 8388613 - offset));
            if (block.empty()) break;
            for (std::size_t i = 0; i < block.size() && same; ++i) {
                same = block[i] == PatternByte(offset + i);
            }
            offset += block.size();
        }
        EXPECT_TRUE(same);
        EXPECT_EQ(offset, 8388613u);
    }
    {
        Client client(server.Port());
        ASSERT_TRUE(client.Send("GET /never HTTP/1.1\r\n\r\n"));
        // Waiting for the sixth record makes sure /never was read before silence is checked.
        ASSERT_TRUE(server.WaitForRequests(6, 10s));
        EXPECT_TRUE(client.Silent(200ms));
    }
    EXPECT_EQ(server.Requests().size(), 6u);
}

TEST(LoopbackServer, SurvivesClientsThatLeaveEarly) {
    // The 256 MiB body keeps the server writing long after each client has read its 1024 bytes and
    // left.
    LoopbackServer server([](const CapturedRequest& request) {
        if (request.target == "/ok") return Reply::Ok("still here");
        Reply reply = Reply::Status(200, "OK", "Content-Length: 268435456");
        reply.generatedBodyBytes = 268435456;
        return reply;
    });
    // An abrupt close, and one that says goodbye first: the second puts the server's socket in
    // the state where the next write raises SIGPIPE.
    for (const bool halfCloseFirst : {false, true, true}) {
        Client client(server.Port());
        ASSERT_TRUE(client.Send("GET /huge HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(client.Read(1024).size(), 1024u);
        if (halfCloseFirst) client.ShutdownWrite();
    }
    // The server goes on writing into the closed sockets; without MSG_NOSIGNAL the process
    // dies here.
    Client client(server.Port());
    ASSERT_TRUE(client.Send("GET /ok HTTP/1.1\r\n\r\n"));
    // A reply on a fresh connection shows the process and its acceptor survived the writes into
    // closed sockets.
    EXPECT_EQ(client.ReadResponse(), Reply::Ok("still here").raw);
}

TEST(LoopbackServer, StopsPromptlyWhateverConnectionsAreDoing) {
    // Holding the server in a unique_ptr lets the test destroy it at a chosen moment and time
    // that.
    auto server = std::make_unique<LoopbackServer>([](const CapturedRequest& request) {
        Reply reply = Reply::Ok(RepeatPattern(100));
        if (request.target == "/never") reply.neverReply = true;
        if (request.target == "/late") reply.delayBeforeReply = 1h;
        if (request.target == "/trickle") reply.delayBetweenBytes = 1h;
        if (request.target == "/flood") {
            reply = Reply::Status(200, "OK", "Content-Length: 1073741824");
            reply.generatedBodyBytes = 1073741824;
        }
        return reply;
    });
    std::vector<std::unique_ptr<Client>> clients;
    for (const char* target : {"/never", "/late", "/trickle", "/flood"}) {
        clients.push_back(std::make_unique<Client>(server->Port()));
        ASSERT_TRUE(clients.back()->Send("GET "s + target + " HTTP/1.1\r\n\r\n"));
    }
    // One connection sends nothing and one sends a cut-off header, so neither yields a request.
    // That is why only four are awaited.
    clients.push_back(std::make_unique<Client>(server->Port()));  // says nothing
    clients.push_back(std::make_unique<Client>(server->Port()));
    ASSERT_TRUE(clients.back()->Send("GET /half HTTP/1.1\r\nHost:"));
    ASSERT_TRUE(server->WaitForRequests(4, 10s));
    // "H" is the first reply byte; every byte after it waits an hour.
    EXPECT_EQ(clients[2]->Read(1), "H");  // the trickle has begun its hour-long pause

    const auto start = std::chrono::steady_clock::now();
    server.reset();
    // Generous: what this guards against is waiting out the hour.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // EAGAIN would mean the ten-second receive timeout expired on a connection the server left
    // open. An orderly end or a reset both pass.
    for (const auto& client : clients) {
        int error = -1;
        client->ReadToEnd(error);
        EXPECT_NE(error, EAGAIN) << "the connection was left open";
    }
}

}  // namespace
}  // namespace torvessa::test_support
