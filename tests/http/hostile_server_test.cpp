// Servers that misbehave: the requests end within their limits and answer what the failure
// rules say, without crashing.
#include <gtest/gtest.h>

#include <chrono>

#include "http/direct_request.h"
#include "http/threaded_request.h"
#include "support/loopback_server.h"

namespace torvessa {
namespace {

using test_support::CapturedRequest;
using test_support::LoopbackServer;
using test_support::Reply;
using namespace std::chrono_literals;

// Sends raw with a pause after each byte; the 41-byte /trickle reply takes about 0.4 s at 10 ms.
Reply Trickle(std::string raw, std::chrono::milliseconds pause) {
    Reply reply;
    reply.raw = std::move(raw);
    reply.delayBetweenBytes = pause;
    return reply;
}

TEST(HostileServer, ThreadedRequestEndsAsTheFailureRulesSay) {
    // Promises a 100-byte body: /reset sends only 10 of those bytes, and /tooslow sends all 100
    // but too slowly.
    const std::string headers200 = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
    LoopbackServer server([&](const CapturedRequest& request) {
        const std::string& t = request.target;
        if (t == "/reset") {
            Reply reply;
            reply.raw = headers200 + std::string(10, 'r');
            // The reset follows the last byte written; the table expects those 10 bytes as the
            // body and the headers kept.
            reply.resetAfterBytes = reply.raw.size();
            return reply;
        }
        if (t == "/trickle")
            return Trickle("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", 10ms);
        // At 100 ms a byte, these 140 bytes would take 14 s, far past the time-out of 1 used
        // below.
        if (t == "/tooslow") return Trickle(headers200 + std::string(100, 's'), 100ms);
        if (t == "/empty") return Reply::Ok("");
        if (t == "/chunked") {
            Reply reply;
            // zz is no hex chunk size; the table expects the first chunk, abc, as the body and the
            // headers kept.
            reply.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\n";
            reply.closeAfterReply = true;
            return reply;
        }
        if (t == "/bigheaders")
            return Reply::Ok("b", "text/plain", "X-Pad: " + std::string(64 << 10, 'p') + "\r\n");
        if (t == "/nothing") {
            Reply reply;
            reply.closeWithoutReply = true;
            return reply;
        }
        return Reply::Status(404, "Not Found");
    });
    const struct {
        std::string path;
        std::string body;
        bool headersKept;  // false: 2048 spaces
    } cases[] = {
        {"/reset", std::string(10, 'r'), true},
        {"/trickle", "abc", true},
        {"/empty", "", true},
        {"/chunked", "abc", true},
        {"/bigheaders", "b", false},
        {"/nothing", "", false},
    };
    for (const auto& c : cases) {
        Text headers;
        // The seventh argument, 5, is the time-out; the eighth receives the raw headers.
        const Bytes body = HttpRequestThreaded(server.Url(c.path), 0, {}, {}, {}, {}, 5, &headers);
        EXPECT_EQ(Text(body.begin(), body.end()), c.body) << c.path;
        // Checked both ways: kept headers must not be 2048 spaces, and dropped ones must be
        // exactly that.
        EXPECT_EQ(headers == Text(2048, ' '), !c.headersKept)
            << c.path << ": " << headers.substr(0, 40);
    }
    // The clock shows that the time-out of 1 cuts the 14 s trickle short instead of waiting it
    // out.
    const auto start = std::chrono::steady_clock::now();
    const Bytes late = HttpRequestThreaded(server.Url("/tooslow"), 0, {}, {}, {}, {}, 1);
    EXPECT_EQ(Text(late.begin(), late.end()), TimeoutMessage());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(HostileServer, HugeBodiesArriveWhole) {
    constexpr std::uint64_t kSize = 256ull << 20;
    LoopbackServer server([&](const CapturedRequest&) {
        Reply reply;
        reply.raw = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kSize) + "\r\n\r\n";
        // raw carries only the head; the body's bytes come from generatedBodyBytes.
        reply.generatedBodyBytes = kSize;
        return reply;
    });
    EXPECT_EQ(HttpRequestThreaded(server.Url("/huge")).size(), kSize);
    EXPECT_EQ(HttpRequestDirect(server.Url("/huge")).size(), kSize);
}

TEST(HostileServer, DirectRequestKeepsWhatArrivedBeforeAReset) {
    LoopbackServer server([](const CapturedRequest&) {
        Reply reply;
        // Content-Length says 50, but only the 5 bytes 12345 go out before the reset.
        reply.raw = "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n12345";
        reply.resetAfterBytes = reply.raw.size();
        return reply;
    });
    Text headers;
    const Bytes body =
        HttpRequestDirect(server.Url("/r"), std::nullopt, std::nullopt, {}, {}, &headers);
    EXPECT_EQ(Text(body.begin(), body.end()), "12345");
    // rfind from position 0 matches only at the start, so the headers must begin with the status
    // line.
    EXPECT_EQ(headers.rfind("HTTP/1.1 200", 0), 0u);
}

}  // namespace
}  // namespace torvessa
