// The threaded request against real servers on 127.0.0.1: the request bytes, the answer's
// handling, the time-out and the cookie store.
#include "http/threaded_request.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "counting_desktop.h"
#include "http/cookie_store.h"
#include "platform/desktop.h"
#include "support/loopback_server.h"
#include "text/bytes.h"
#include "text/gbk_literal.h"

namespace torvessa {
namespace {

using testing::CountingDesktop;
using testing::LoopbackServer;
using testing::Reply;
using namespace std::chrono_literals;

const Text kDefaultAgent =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; .NET CLR "
    "3.0.04506.648; .NET CLR 3.5.21022)";
const Text kAcceptLine =
    "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
    "application/msword, */*\r\n";

Text Str(const Bytes& bytes) { return Text(bytes.begin(), bytes.end()); }

class ThreadedRequest : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallDesktop(&desktop);
        CookieStore::Process().Clear();
    }
    void TearDown() override { InstallDesktop(nullptr); }
    CountingDesktop desktop;
};

TEST_F(ThreadedRequest, GetSendsTheDefaultLinesInOrderAndTheTargetAsComputed) {
    LoopbackServer server([](const auto&) { return Reply::Ok("hello"); });
    const Text url = server.Url("/pan?url=a b&echo=1#frag");
    EXPECT_EQ(FetchText(url), "hello");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const Text& raw = requests[0].raw;
    EXPECT_EQ(raw.substr(0, raw.find("\r\n")), "GET /pan?url=a%20b&echo=1#frag HTTP/1.1");
    const Text ours = kAcceptLine + "Referer: " + url + "\r\nAccept-Language: zh-cn\r\n";
    EXPECT_NE(raw.find(ours), Text::npos) << raw;
    EXPECT_EQ(requests[0].Header("User-Agent"), kDefaultAgent);
    EXPECT_EQ(requests[0].Header("Cookie"), "");
    EXPECT_GT(desktop.waits.load(), 0);
    EXPECT_GE(desktop.pumps.load(), desktop.waits.load());
}

TEST_F(ThreadedRequest, AddressWithoutSchemeIsPrefixedAndUsedAsReferer) {
    LoopbackServer server([](const auto&) { return Reply::Ok("x"); });
    const Text bare = "127.0.0.1:" + std::to_string(server.Port()) + "/p";
    EXPECT_EQ(FetchText(bare), "x");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].Header("Referer"), "http://" + bare);
}

TEST_F(ThreadedRequest, ExtraHeadersShapeTheDefaultLines) {
    LoopbackServer server([](const auto&) { return Reply::Ok("x"); });
    const struct {
        Text headers;
        bool accept, referer;
        Text agent, language;
    } cases[] = {
        // "Accept" is found inside "Accept-Language", so no Accept line is added.
        {"Accept-Language: en\r\n", false, true, kDefaultAgent, "en"},
        {"X-A: 1\r\nRefererNo\r\n", true, false, kDefaultAgent, "zh-cn"},
        {"Referer: http://r.invalid/\r\n", true, true, kDefaultAgent, "zh-cn"},
        {"User-Agent: agent/1.0 \r\n", true, true, "agent/1.0", "zh-cn"},
    };
    for (const auto& c : cases) {
        const std::size_t before = server.Requests().size();
        HttpRequestThreaded(server.Url("/h"), 0, {}, c.headers);
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), before + 1) << c.headers;
        const auto& request = requests.back();
        EXPECT_EQ(request.raw.find(kAcceptLine) != Text::npos, c.accept) << c.headers;
        EXPECT_EQ(!request.Header("Referer").empty(), c.referer) << c.headers;
        EXPECT_EQ(request.raw.find("RefererNo"), Text::npos);
        EXPECT_EQ(request.Header("User-Agent"), c.agent) << c.headers;
        EXPECT_EQ(request.Header("Accept-Language"), c.language) << c.headers;
    }
}

TEST_F(ThreadedRequest, PostAddsItsLinesOnlyForABody) {
    LoopbackServer server([](const auto&) { return Reply::Ok("ok"); });
    const Bytes data{'a', '=', 0, 'b'};
    HttpRequestThreaded(server.Url("/f"), kMethodPost, {}, {}, data, "k=v");
    HttpRequestThreaded(server.Url("/f"), kMethodPost, {}, {}, {}, "k=v");
    // A given Content-Length goes out unchanged, even a wrong one.
    HttpRequestThreaded(server.Url("/f"), kMethodPost, {}, "Content-Length: 0\r\n", {'z'});
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_NE(requests[0].raw.find("Accept-Language: zh-cn\r\nContent-Type: "
                                   "application/x-www-form-urlencoded\r\nContent-Length: 4\r\n"
                                   "Cookie: k=v\r\n"),
              Text::npos)
        << requests[0].raw;
    EXPECT_EQ(requests[0].body, Text("a=\0b", 4));
    EXPECT_EQ(requests[1].Header("Content-Type"), "");
    EXPECT_EQ(requests[1].Header("Cookie"), "");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_EQ(requests[2].Header("Content-Length"), "0");
    EXPECT_EQ(requests[2].raw.find("Content-Length", requests[2].raw.find("Content-Length") + 1),
              Text::npos);
}

TEST_F(ThreadedRequest, RawHeadersFitOrComeBackAsSpaces) {
    const Text longValue(3000, 'v');
    LoopbackServer server([&](const testing::CapturedRequest& request) {
        if (request.target == "/long")
            return Reply::Ok("body", "text/plain", "X-Long: " + longValue + "\r\n");
        if (request.target == "/drop") {
            Reply reply;
            reply.closeWithoutReply = true;
            return reply;
        }
        return Reply::Ok("body", "text/plain", "X-Short: 1\r\n");
    });
    Text headers = "untouched";
    EXPECT_EQ(
        Str(HttpRequestThreaded(server.Url("/short"), 0, {}, {}, {}, {}, std::nullopt, &headers)),
        "body");
    EXPECT_EQ(headers.rfind("HTTP/1.1 200", 0), 0u) << headers;
    EXPECT_NE(headers.find("X-Short: 1\r\n"), Text::npos);
    EXPECT_EQ(headers.substr(headers.size() - 4), "\r\n\r\n");

    EXPECT_EQ(
        Str(HttpRequestThreaded(server.Url("/long"), 0, {}, {}, {}, {}, std::nullopt, &headers)),
        "body");
    EXPECT_EQ(headers, Text(2048, ' '));

    headers = "untouched";
    EXPECT_EQ(
        Str(HttpRequestThreaded(server.Url("/drop"), 0, {}, {}, {}, {}, std::nullopt, &headers)),
        "");
    EXPECT_EQ(headers, Text(2048, ' '));

    headers = "untouched";
    EXPECT_TRUE(HttpRequestThreaded("   ", 0, {}, {}, {}, {}, std::nullopt, &headers).empty());
    EXPECT_EQ(headers, "untouched");
}

TEST_F(ThreadedRequest, TimeOutAnswersTheMessageAndLeavesHeadersAlone) {
    LoopbackServer server([](const auto&) {
        Reply reply;
        reply.neverReply = true;
        return reply;
    });
    Text headers = "untouched";
    const auto start = std::chrono::steady_clock::now();
    const Bytes body =
        HttpRequestThreaded(server.Url("/slow"), 0, {}, {}, {}, {}, 1, &headers, kBodyAsUtf8);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(Str(body), TimeoutMessage());
    EXPECT_EQ(TimeoutMessage(), Gbk("超时返回，你可以把参数中的超时值设置长一些。"));
    EXPECT_EQ(headers, "untouched");
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 10s);
    // A time-out of 0 answers at once, even before the server is asked anything.
    EXPECT_EQ(Str(HttpRequestThreaded(server.Url("/zero"), 0, {}, {}, {}, {}, 0)),
              TimeoutMessage());
}

TEST_F(ThreadedRequest, BodiesAreConvertedOrCutAsAsked) {
    LoopbackServer server([](const testing::CapturedRequest& request) {
        if (request.target == "/utf8") return Reply::Ok("\xE4\xB8\xAD\xE6\x96\x87");
        if (request.target == "/big5") return Reply::Ok("\xA4\xA4\xB5\xD8");
        return Reply::Ok(std::string("ab\0cd", 5));
    });
    EXPECT_EQ(Str(HttpRequestThreaded(server.Url("/utf8"), 0, {}, {}, {}, {}, std::nullopt, nullptr,
                                      kBodyAsUtf8)),
              Gbk("中文"));
    EXPECT_EQ(Str(HttpRequestThreaded(server.Url("/big5"), 0, {}, {}, {}, {}, std::nullopt, nullptr,
                                      kBodyAsBig5)),
              Gbk("中华"));
    EXPECT_EQ(HttpRequestThreaded(server.Url("/zero")).size(), 5u);
    EXPECT_EQ(FetchText(server.Url("/zero")), "ab");
}

// The zero byte that ends a text is looked for as the body arrives, block by block.
TEST_F(ThreadedRequest, TextEndsAtTheFirstZeroWhereverItArrives) {
    std::string late(300000, 'x');
    late[200000] = '\0';
    late[250000] = '\0';
    Reply trickled = Reply::Ok(std::string("abc\0d", 5));
    trickled.delayBetweenBytes = 5ms;
    LoopbackServer server([&](const testing::CapturedRequest& request) {
        if (request.target == "/late") return Reply::Ok(late);
        if (request.target == "/trickled") return trickled;
        if (request.target == "/none") return Reply::Ok(std::string(300000, 'y'));
        // A redirect whose own body has a zero early: only the final answer's body counts.
        if (request.target == "/hop") {
            return Reply::Status(302, "Found", "Location: /none\r\n", std::string("\0\0", 2));
        }
        return Reply::Ok("");
    });
    const struct {
        const char* target;
        std::size_t length;
    } cases[] = {
        {"/late", 200000}, {"/trickled", 3}, {"/none", 300000}, {"/hop", 300000}, {"/empty", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const Text text = FetchText(server.Url(c.target));
        EXPECT_EQ(text.size(), c.length);
        EXPECT_EQ(text.find('\0'), Text::npos);
    }
    EXPECT_EQ(HttpRequestThreaded(server.Url("/late")).size(), late.size());
}

TEST_F(ThreadedRequest, SetCookieIsStoredAndSentUnlessCookiesAreGiven) {
    LoopbackServer server([](const testing::CapturedRequest& request) {
        if (request.target == "/set") {
            return Reply::Ok("x", "text/plain",
                             "Set-Cookie: sid=42; path=/\r\nSet-Cookie: bare\r\n");
        }
        return Reply::Ok("x");
    });
    FetchText(server.Url("/set"));
    FetchText(server.Url("/next"));
    HttpRequestThreaded(server.Url("/given"), 0, {}, {}, {}, "mine=1");
    HttpRequestThreaded(server.Url("/blank"), 0, {}, {}, {}, "   ");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].Header("Cookie"), "bare; sid=42");
    EXPECT_EQ(requests[2].Header("Cookie"), "");  // given cookies switch the store off for a GET
    EXPECT_EQ(requests[3].Header("Cookie"), "bare; sid=42");  // spaces do not
}

TEST_F(ThreadedRequest, HeadersEndedByBareLineFeedsComeBackWithCrLfAndKeepTheirCookies) {
    LoopbackServer server([](const testing::CapturedRequest& request) {
        if (request.target != "/lf") return Reply::Ok("x");
        Reply reply;
        reply.raw = "HTTP/1.1 200 OK\nContent-Length: 1\nSet-Cookie: lf=1\nSet-Cookie: b=2\n\nx";
        return reply;
    });
    Text headers;
    EXPECT_EQ(
        Str(HttpRequestThreaded(server.Url("/lf"), 0, {}, {}, {}, {}, std::nullopt, &headers)),
        "x");
    EXPECT_EQ(
        headers,
        "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nSet-Cookie: lf=1\r\nSet-Cookie: b=2\r\n\r\n");
    FetchText(server.Url("/next"));
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[1].Header("Cookie"), "b=2; lf=1");
}

TEST_F(ThreadedRequest, RedirectsAreFollowedAndLoopsFail) {
    LoopbackServer server([](const testing::CapturedRequest& request) {
        if (request.target == "/from") return Reply::Status(302, "Found", "Location: /to\r\n");
        if (request.target == "/loop") return Reply::Status(302, "Found", "Location: /loop\r\n");
        return Reply::Ok("arrived");
    });
    Text headers;
    EXPECT_EQ(
        Str(HttpRequestThreaded(server.Url("/from"), 0, {}, {}, {}, {}, std::nullopt, &headers)),
        "arrived");
    EXPECT_EQ(headers.rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(
        Str(HttpRequestThreaded(server.Url("/loop"), 0, {}, {}, {}, {}, std::nullopt, &headers)),
        "");
    EXPECT_EQ(headers, Text(2048, ' '));
    EXPECT_LE(server.Requests().size(), 14u);
}

// Takes 127.0.0.1:443 for one test and keeps the first bytes of each connection made to it.
class SecurePortListener {
  public:
    SecurePortListener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(443);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd_, 4) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~SecurePortListener() {
        if (fd_ >= 0) close(fd_);
    }
    bool Listening() const { return fd_ >= 0; }
    // The first bytes of the next connection within two seconds; "" when none came.
    std::string FirstBytes() {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 2000) != 1) return {};
        const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return {};
        char buffer[16];
        pollfd c{client, POLLIN, 0};
        const ssize_t n = poll(&c, 1, 2000) == 1 ? recv(client, buffer, sizeof buffer, 0) : 0;
        close(client);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

  private:
    int fd_ = -1;
};

// A secure request goes over TLS to port 443 whatever port its address names, and so does a
// plain address that has "https://" anywhere in it.
TEST_F(ThreadedRequest, SecureRequestsGoOverTlsToPort443) {
    SecurePortListener listener;
    if (!listener.Listening()) GTEST_SKIP() << "127.0.0.1:443 is not free to listen on here";
    LoopbackServer named([](const auto&) { return Reply::Ok("plain"); });
    const Text port = std::to_string(named.Port());
    const Text addresses[] = {"https://127.0.0.1:" + port + "/x",
                              "http://127.0.0.1:" + port + "/go?to=HTTPS://elsewhere"};
    for (const Text& address : addresses) {
        SCOPED_TRACE(address);
        std::string first;
        std::thread reader([&] { first = listener.FirstBytes(); });
        EXPECT_EQ(Str(HttpRequestThreaded(address, 0, {}, {}, {}, {}, 10)), "");
        reader.join();
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first[0], '\x16');  // a TLS handshake record
    }
    EXPECT_EQ(named.ConnectionCount(), 0u);
}

// A proxy is asked for the whole address when one is named; an empty name means none. No
// connection is made to the address itself (its port 1 would refuse it).
TEST_F(ThreadedRequest, ProxyIsUsedWhenNamed) {
    LoopbackServer proxy([](const auto&) { return Reply::Ok("via proxy"); });
    const Text proxyName = "127.0.0.1:" + std::to_string(proxy.Port());
    EXPECT_EQ(Str(HttpRequestThreaded("127.0.0.1:1/a b?x=1#f", 0, proxyName)), "via proxy");
    EXPECT_EQ(Str(HttpRequestThreaded("http://127.0.0.1:1/", 0, "")), "");
    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const Text& raw = requests[0].raw;
    EXPECT_EQ(raw.substr(0, raw.find("\r\n")), "GET http://127.0.0.1:1/a%20b?x=1#f HTTP/1.1");
    EXPECT_EQ(requests[0].Header("Host"), "127.0.0.1:1");
}

}  // namespace
}  // namespace torvessa
