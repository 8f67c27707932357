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
#include <iostream>
#include <string>
#include <thread>

#include "counting_desktop.h"
#include "host/desktop.h"
#include "http/cookie_store.h"
#include "support/loopback_server.h"
#include "text/bytes.h"
#include "text/gbk_literal.h"

namespace torvessa {
namespace {

using test_support::CountingDesktop;
using test_support::LoopbackServer;
using test_support::Reply;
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
    // The Referer line escapes the address as the request line does.
    const Text ours = kAcceptLine + "Referer: " + server.Url("/pan?url=a%20b&echo=1#frag") +
                      "\r\nAccept-Language: zh-cn\r\n";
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
    LoopbackServer server([&](const test_support::CapturedRequest& request) {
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
    LoopbackServer server([](const test_support::CapturedRequest& request) {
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
    LoopbackServer server([&](const test_support::CapturedRequest& request) {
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
    LoopbackServer server([](const test_support::CapturedRequest& request) {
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
    LoopbackServer server([](const test_support::CapturedRequest& request) {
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
    LoopbackServer server([](const test_support::CapturedRequest& request) {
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

// Listens on a port of 127.0.0.1 (0: any free one) and keeps the first bytes of each connection
// made to it.
class FirstBytesListener {
  public:
    explicit FirstBytesListener(std::uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd_, 4) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            close(fd_);
            fd_ = -1;
        }
        port_ = ntohs(address.sin_port);
    }
    ~FirstBytesListener() {
        if (fd_ >= 0) close(fd_);
    }
    bool Listening() const { return fd_ >= 0; }
    std::uint16_t Port() const { return port_; }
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
    std::uint16_t port_ = 0;
};

// A request is secure when its address begins with "https://", in any case, and goes over TLS
// to the port the address names, 443 when it names none. "https://" anywhere else in an address
// leaves it a plain request to its own port.
TEST_F(ThreadedRequest, SecureRequestsGoOverTlsToTheirOwnPort) {
    FirstBytesListener secure(0);
    ASSERT_TRUE(secure.Listening());
    FirstBytesListener usual(443);
    LoopbackServer plain([](const auto&) { return Reply::Ok("plain"); });
    const Text securePort = std::to_string(secure.Port());
    const Text plainPort = std::to_string(plain.Port());
    const struct {
        Text address;
        FirstBytesListener* tls;  // where the TLS handshake must arrive; none: plain HTTP
    } cases[] = {
        {"https://127.0.0.1:" + securePort + "/x", &secure},
        {"HTTPS://127.0.0.1:" + securePort + "/x", &secure},
        {"http://127.0.0.1:" + plainPort + "/go?to=https://127.0.0.1/", nullptr},
        {"127.0.0.1:" + plainPort + "/go?to=HTTPS://127.0.0.1:" + securePort + "/", nullptr},
        {"https://127.0.0.1/x", &usual},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        if (c.tls == nullptr) {
            EXPECT_EQ(Str(HttpRequestThreaded(c.address, 0, {}, {}, {}, {}, 10)), "plain");
            continue;
        }
        if (!c.tls->Listening()) {
            std::cout << "127.0.0.1:443 is not free to listen on here; case skipped\n";
            continue;
        }
        std::string first;
        std::thread reader([&] { first = c.tls->FirstBytes(); });
        EXPECT_EQ(Str(HttpRequestThreaded(c.address, 0, {}, {}, {}, {}, 10)), "");
        reader.join();
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first[0], '\x16');  // a TLS handshake record
    }
    EXPECT_EQ(plain.Requests().size(), 2u);
}

// True when a line of the request's head, its line ends aside, holds a byte below 0x20.
bool HeadHasControlBytes(const Text& raw) {
    const Text head = raw.substr(0, raw.find("\r\n\r\n"));
    for (std::size_t at = 0; at <= head.size();) {
        std::size_t end = head.find("\r\n", at);
        if (end == Text::npos) end = head.size();
        for (std::size_t i = at; i < end; ++i) {
            if (static_cast<unsigned char>(head[i]) < 0x20) return true;
        }
        at = end + 2;
    }
    return false;
}

// A link pasted from a page may hold line breaks; none of them may start a header line of its
// own, whether it comes in the address (and so the Referer line), the cookies or the agent.
TEST_F(ThreadedRequest, NoHeaderLineComesFromAnAddressOrACookie) {
    LoopbackServer server([](const auto&) { return Reply::Ok("x"); });
    const Text injected = "X-Injected: yes";
    const struct {
        Text path;
        std::int32_t method;
        Text headers;
        Text cookies;
        Text referer;  // as it must arrive
    } cases[] = {
        {"/a\r\n" + injected, 0, {}, {}, "/a%0D%0AX-Injected:%20yes"},
        {"/a\n" + injected + "\r\n", 0, {}, {}, "/a%0AX-Injected:%20yes%0D%0A"},
        {"/p", kMethodPost, {}, "k=v\r\n" + injected, "/p"},
        {"/u", 0, "User-Agent: a\n" + injected + "\r\n", {}, "/u"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + c.headers + c.cookies);
        const std::size_t before = server.Requests().size();
        HttpRequestThreaded(server.Url(c.path), c.method, {}, c.headers, {'b'}, c.cookies, 10);
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), before + 1);
        const auto& request = requests.back();
        EXPECT_EQ(request.Header("X-Injected"), "");
        EXPECT_FALSE(HeadHasControlBytes(request.raw)) << request.raw;
        EXPECT_EQ(request.Header("Referer"), server.Url(c.referer));
    }
}

// Each hop of a redirect carries the cookies of its own host, and what a hop on the way sets is
// kept for the host that set it.
TEST_F(ThreadedRequest, RedirectHopsCarryTheirOwnHostsCookies) {
    // Two hosts that both lead to a server of this test: 127.0.0.1 and localhost.
    LoopbackServer second([](const test_support::CapturedRequest& request) {
        if (request.target == "/posted") return Reply::Ok("posted");
        return Reply::Status(
            302, "Found",
            "Set-Cookie: fromSecond=2\r\nLocation: " + request.Header("X-Back") + "\r\n");
    });
    const Text secondUrl = "http://localhost:" + std::to_string(second.Port());
    LoopbackServer first([&](const test_support::CapturedRequest& request) {
        if (request.target == "/start") {
            return Reply::Status(
                302, "Found", "Set-Cookie: fromFirst=1\r\nLocation: " + secondUrl + "/middle\r\n");
        }
        if (request.target == "/post") {
            return Reply::Status(307, "Temporary Redirect",
                                 "Location: " + secondUrl + "/posted\r\n");
        }
        return Reply::Ok("done");
    });
    CookieStore::Process().Set("127.0.0.1", "a", "1");
    CookieStore::Process().Set("localhost", "b", "2");
    const Text back = "X-Back: " + first.Url("/end") + "\r\n";

    EXPECT_EQ(Str(HttpRequestThreaded(first.Url("/start"), 0, {}, back, {}, {}, 10)), "done");
    // A POST's own Cookie line was written for its first host and goes nowhere else.
    EXPECT_EQ(
        Str(HttpRequestThreaded(first.Url("/post"), kMethodPost, {}, back, {'d'}, "mine=1", 10)),
        "posted");

    const auto firstRequests = first.Requests();
    const auto secondRequests = second.Requests();
    ASSERT_EQ(firstRequests.size(), 3u);
    ASSERT_EQ(secondRequests.size(), 2u);
    EXPECT_EQ(firstRequests[0].Header("Cookie"), "a=1");
    EXPECT_EQ(secondRequests[0].target, "/middle");
    EXPECT_EQ(secondRequests[0].Header("Cookie"), "b=2");
    EXPECT_EQ(firstRequests[1].target, "/end");
    EXPECT_EQ(firstRequests[1].Header("Cookie"), "a=1; fromFirst=1");
    EXPECT_EQ(CookieStore::Process().HeaderFor("localhost"), "b=2; fromSecond=2");
    EXPECT_EQ(firstRequests[2].Header("Cookie"), "mine=1");
    EXPECT_EQ(secondRequests[1].target, "/posted");
    EXPECT_EQ(secondRequests[1].raw.find("mine=1"), Text::npos) << secondRequests[1].raw;
}

// A POST sent on by 301, 302 or 303 goes on as a GET without the lines of the body it dropped;
// 307 and 308 keep the POST and its body.
TEST_F(ThreadedRequest, RedirectedPostDropsItsBodysLines) {
    LoopbackServer server([](const test_support::CapturedRequest& request) {
        if (request.target == "/landed") return Reply::Ok("landed " + request.method);
        const Text code = request.target.substr(1);
        return Reply::Status(std::stoi(code), "Moved", "Location: /landed\r\n");
    });
    const struct {
        const char* target;
        const char* method;
    } cases[] = {
        {"/301", "GET"}, {"/302", "GET"}, {"/303", "GET"}, {"/307", "POST"}, {"/308", "POST"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const std::size_t before = server.Requests().size();
        const Bytes body =
            HttpRequestThreaded(server.Url(c.target), kMethodPost, {}, {}, {'a', '=', '1'}, {}, 10);
        EXPECT_EQ(Str(body), Text("landed ") + c.method);
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), before + 2);
        const auto& landed = requests.back();
        EXPECT_EQ(landed.method, c.method);
        const bool post = landed.method == "POST";
        EXPECT_EQ(landed.Header("Content-Type").empty(), !post);
        EXPECT_EQ(landed.Header("Content-Length"), post ? "3" : "");
        EXPECT_EQ(landed.body, post ? "a=1" : "");
    }
}

// A line whose value is blank goes out byte for byte: a cookie text of spaces still sends its
// Cookie line, in place of the stored cookies, and so does a blank line of the header text.
TEST_F(ThreadedRequest, BlankHeaderValuesGoOutExactly) {
    LoopbackServer server([](const auto&) { return Reply::Ok("x"); });
    CookieStore::Process().Set("127.0.0.1", "stored", "1");
    const struct {
        Text headers;
        Text cookies;
        Text line;  // the one line of its name that must arrive
    } cases[] = {
        {{}, "   ", "\r\nCookie:    \r\n"},
        {{}, " ", "\r\nCookie:  \r\n"},
        {{}, "k=v", "\r\nCookie: k=v\r\n"},
        {"X-Blank:   \r\nX-Other: 1\r\n", "k=v", "\r\nX-Blank:   \r\n"},
        {"Accept-Language: en\r\nX-Blank:\r\n", "k=v", "\r\nX-Blank:\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.headers + "][" + c.cookies + "]");
        const std::size_t before = server.Requests().size();
        HttpRequestThreaded(server.Url("/c"), kMethodPost, {}, c.headers, {'d'}, c.cookies, 10);
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), before + 1);
        const Text& raw = requests.back().raw;
        const Text name = c.line.substr(0, c.line.find(':') + 1);
        const std::size_t at = raw.find(c.line);
        EXPECT_NE(at, Text::npos) << raw;
        EXPECT_EQ(raw.find(name, at + 1), Text::npos) << raw;
        EXPECT_EQ(raw.find(name), at) << raw;
        EXPECT_EQ(requests.back().body, "d");
    }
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

// HttpWorker, as the worker thread runs it: the record in, the body and the raw headers back in
// slots 0 and 5, the other slots as they were; or the body as it came off the wire.
TEST_F(ThreadedRequest, HttpWorkerWritesTheRecordBack) {
    LoopbackServer server([](const auto&) {
        return Reply::Ok(std::string("ab\0cd", 5), "text/plain", "X-Mark: 1\r\n");
    });
    RequestRecord record;
    record[kSlotUrl] = TextToBytes(server.Url("/w"));
    record[kSlotMethod] = TextToBytes("GET");
    record[kSlotHeaders] = TextToBytes("X-Given: 1\r\n");
    record[kSlotFollowRedirects] = TextToBytes(Gbk("真"));
    const RequestRecord given = record;

    HttpWorker(record);
    EXPECT_EQ(Str(record[kSlotBody]), std::string("ab\0cd", 5));
    const Text rawHeaders = Str(record[kSlotRawHeaders]);
    EXPECT_EQ(rawHeaders.rfind("HTTP/1.1 200", 0), 0u) << rawHeaders;
    EXPECT_NE(rawHeaders.find("X-Mark: 1\r\n"), Text::npos);
    for (const std::size_t slot :
         {kSlotMethod, kSlotProxy, kSlotHeaders, kSlotPostData, kSlotFollowRedirects}) {
        EXPECT_EQ(record[slot], given[slot]) << "slot " << slot;
    }
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].Header("X-Given"), "1");

    record = given;
    WireBody wire;
    HttpWorker(record, {}, &wire);
    EXPECT_EQ(wire.bytes, std::string("ab\0cd", 5));
    EXPECT_EQ(wire.textLength, 2u);
    EXPECT_TRUE(record[kSlotBody].empty());
    EXPECT_EQ(Str(record[kSlotRawHeaders]), rawHeaders);

    // A record that cannot be set up comes back with both slots empty.
    record = given;
    record[kSlotUrl] = TextToBytes("http:///nohost");
    HttpWorker(record);
    EXPECT_TRUE(record[kSlotBody].empty());
    EXPECT_TRUE(record[kSlotRawHeaders].empty());

    // Cancelled from the start: nothing comes back but 2048 spaces for the headers.
    record = given;
    HttpWorker(record, [] { return true; });
    EXPECT_TRUE(record[kSlotBody].empty());
    EXPECT_EQ(Str(record[kSlotRawHeaders]), Text(2048, ' '));
}

}  // namespace
}  // namespace torvessa
