// Why an exchange failed, as its result tells it: our reason and libcurl's code and words, while
// the request routines above it still answer their callers only in band.
#include "http/exchange.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>

#include "support/loopback_server.h"

namespace torvessa {
namespace {

using test_support::CapturedRequest;
using test_support::LoopbackServer;
using test_support::Reply;
using namespace std::chrono_literals;

// A port on 127.0.0.1 that was free a moment ago; nothing listens on it afterwards.
std::uint16_t FreePort() {
    // The port field is left at 0, so bind lets the kernel pick a free port; getsockname reads the
    // choice back, and closing the socket frees it again.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The 10 s total time-out lets a case that hangs fail on its own instead of stalling the whole
// test.
Exchange To(const std::string& url) {
    Exchange exchange;
    exchange.url = url;
    exchange.totalTimeoutMs = 10000;
    return exchange;
}

TEST(ExchangeFailure, EachCauseIsKeptWithLibcurlsCodeAndWords) {
    LoopbackServer server([](const CapturedRequest& request) {
        // A 404 is still a final answer: no failure, with its status kept.
        if (request.target == "/missing") return Reply::Status(404, "Not Found", "", "gone");
        // The redirect points at its own address, so following it never ends.
        if (request.target == "/loop") return Reply::Status(302, "Found", "Location: /loop");
        if (request.target == "/cut") {
            Reply reply;
            // The header promises 100 bytes, but only 5 come before the connection closes, which
            // libcurl reports as a partial file.
            reply.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort";
            reply.closeAfterReply = true;
            return reply;
        }
        // Every other path is held open without an answer, which the silent, slow and cancelled
        // cases rely on.
        Reply reply;
        reply.neverReply = true;
        return reply;
    });
    const std::string refused = "http://127.0.0.1:" + std::to_string(FreePort()) + "/";

    Exchange silent = To(server.Url("/silent"));
    // With only the idle limit short, the exchange's own callback ends it, and the result names
    // the server's silence.
    silent.receiveIdleMs = 300;
    Exchange slow = To(server.Url("/slow"));
    // With only the total limit short, libcurl's own time-out ends it instead.
    slow.totalTimeoutMs = 300;
    Exchange cancelled = To(server.Url("/cancelled"));
    // The cancel callback answers true from its first call.
    cancelled.cancelled = [] { return true; };
    Exchange noHost;
    // With an empty host and no address, the exchange is never opened.
    noHost.host = "";
    Exchange ftp = To("ftp://127.0.0.1/file");

    const struct {
        const char* what;
        Exchange exchange;
        bool opened;
        ExchangeFailure failure;
        int curlCode;
        long status;
    } cases[] = {
        {"a final answer, whatever its status", To(server.Url("/missing")), true,
         ExchangeFailure::kNone, CURLE_OK, 404},
        {"nothing listens", To(refused), true, ExchangeFailure::kTransfer, CURLE_COULDNT_CONNECT,
         0},
        {"the body is cut short", To(server.Url("/cut")), true, ExchangeFailure::kTransfer,
         CURLE_PARTIAL_FILE, 200},
        {"the whole time-out passes", slow, true, ExchangeFailure::kTransfer,
         CURLE_OPERATION_TIMEDOUT, 0},
        {"the server stays silent", silent, true, ExchangeFailure::kServerSilent,
         CURLE_ABORTED_BY_CALLBACK, 0},
        {"the caller cancels", cancelled, true, ExchangeFailure::kCancelled,
         CURLE_ABORTED_BY_CALLBACK, 0},
        {"a redirect loop", To(server.Url("/loop")), true, ExchangeFailure::kTooManyRedirects,
         CURLE_OK, 302},
        {"no host", noHost, false, ExchangeFailure::kBadAddress, CURLE_OK, 0},
        {"not http", ftp, false, ExchangeFailure::kBadAddress, CURLE_OK, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ExchangeResult result = PerformExchange(c.exchange);
        EXPECT_EQ(result.opened, c.opened);
        EXPECT_EQ(result.error.failure, c.failure);
        // On a mismatch, libcurl's text for the actual code is printed.
        EXPECT_EQ(result.error.curlCode, c.curlCode)
            << curl_easy_strerror(static_cast<CURLcode>(result.error.curlCode));
        // A message is present exactly when some failure is reported.
        EXPECT_EQ(result.error.message.empty(), c.failure == ExchangeFailure::kNone)
            << result.error.message;
        EXPECT_EQ(result.status, c.status);
    }
}

// libcurl's own words name what it tried, not only the kind of failure.
TEST(ExchangeFailure, TheMessageIsLibcurlsOwn) {
    const std::uint16_t port = FreePort();
    const ExchangeResult result =
        PerformExchange(To("http://127.0.0.1:" + std::to_string(port) + "/"));
    EXPECT_EQ(result.error.curlCode, CURLE_COULDNT_CONNECT);
    // The refused port appears in libcurl's message.
    EXPECT_NE(result.error.message.find(std::to_string(port)), std::string::npos)
        << result.error.message;
}

// What arrived before the break is kept beside the reason.
TEST(ExchangeFailure, APartialBodyStaysWithTheReason) {
    LoopbackServer server([](const CapturedRequest&) {
        Reply reply;
        reply.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort";
        reply.closeAfterReply = true;
        return reply;
    });
    const ExchangeResult result = PerformExchange(To(server.Url("/")));
    // The five bytes that did arrive are kept in the body, and the headers are kept as well.
    EXPECT_EQ(result.body, "short");
    EXPECT_TRUE(result.rawHeaders.has_value());
    EXPECT_EQ(result.error.curlCode, CURLE_PARTIAL_FILE);
}

// A cancel that comes while the body arrives ends the exchange as cancelled too.
TEST(ExchangeFailure, ACancelDuringTheBodyIsACancel) {
    LoopbackServer server([](const CapturedRequest&) {
        Reply reply;
        // The body is a million generated bytes, long enough for the transfer to still be running
        // when the cancel comes.
        reply.raw = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n";
        reply.generatedBodyBytes = 1000000;
        return reply;
    });
    std::atomic<int> asked{0};
    Exchange exchange = To(server.Url("/"));
    // The first three calls answer false and the fourth answers true, so the cancel lands after
    // the transfer has begun.
    exchange.cancelled = [&asked] { return ++asked > 3; };
    const ExchangeResult result = PerformExchange(exchange);
    EXPECT_EQ(result.error.failure, ExchangeFailure::kCancelled);
    // A shorter body shows the transfer stopped before it finished.
    EXPECT_LT(result.body.size(), 1000000u);
}

}  // namespace
}  // namespace torvessa
