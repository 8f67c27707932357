// The direct request and the size probe against real servers on 127.0.0.1.
#include "http/direct_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "counting_desktop.h"
#include "host/desktop.h"
#include "http/cookie_store.h"
#include "http/exchange.h"
#include "http/size_probe.h"
#include "support/loopback_server.h"
#include "text/gbk_literal.h"

namespace torvessa {
namespace {

using test_support::LoopbackServer;
using test_support::Reply;

const Text kAcceptLine =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";

Text Str(const Bytes& bytes) { return Text(bytes.begin(), bytes.end()); }

TEST(DirectRequest, GetSendsFixedAgentAndTheUrlAsGivenForReferer) {
    LoopbackServer server([](const auto&) { return Reply::Ok("page"); });
    const Text url = "127.0.0.1:" + std::to_string(server.Port()) + "/dir?x=1&y=2";
    EXPECT_EQ(Str(HttpRequestDirect(url)), "page");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const Text& raw = requests[0].raw;
    EXPECT_EQ(raw.substr(0, raw.find("\r\n")), "GET /dir?x=1&y=2 HTTP/1.1");
    EXPECT_NE(raw.find(kAcceptLine + "Referer: " + url + "\r\nAccept-Language: zh-cn\r\n"),
              Text::npos)
        << raw;
    EXPECT_EQ(requests[0].Header("User-Agent"),
              "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)");
}

TEST(DirectRequest, MethodsAndPostLines) {
    LoopbackServer server([](const auto&) { return Reply::Ok("ok"); });
    const Text url = "HTTP://127.0.0.1:" + std::to_string(server.Port()) + "/form";
    HttpRequestDirect(url, Text("post"), std::nullopt, "Content-Length: 3\r\n", "a=1&b=2");
    HttpRequestDirect(url, Text("POST"));
    HttpRequestDirect(url, Text("PUT"));
    // Only "Accept: " with its colon counts: an Accept-Language line keeps the Accept line.
    HttpRequestDirect(url, std::nullopt, std::nullopt, "Accept-Language: en\r\n");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "post");
    // A given Content-Length line stays and a second one follows it.
    EXPECT_NE(requests[0].raw.find("Content-Length: 3\r\n"), Text::npos);
    EXPECT_NE(requests[0].raw.find("Content-Type: application/x-www-form-urlencoded\r\n"
                                   "Content-Length: 7\r\n"),
              Text::npos);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].Header("Content-Type"), "");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_EQ(requests[2].method, "GET");
    EXPECT_NE(requests[3].raw.find(kAcceptLine), Text::npos);
    EXPECT_EQ(requests[3].Header("Accept-Language"), "en");
}

TEST(DirectRequest, HeadersOnlyWhenAskedAndNoCookiesEitherWay) {
    CookieStore::Process().Clear();
    CookieStore::Process().Set("127.0.0.1", "sid", "1");
    LoopbackServer server([](const test_support::CapturedRequest& request) {
        if (request.target == "/big")
            return Reply::Ok("b", "text/plain", "X-Big: " + Text(1100, 'x') + "\r\n");
        return Reply::Ok("b", "text/plain", "Set-Cookie: other=2\r\n");
    });
    Text headers = "untouched";
    HttpRequestDirect(server.Url("/small"), std::nullopt, std::nullopt, {}, {}, &headers);
    EXPECT_EQ(headers.rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_LT(headers.size(), 1024u);
    HttpRequestDirect(server.Url("/big"), std::nullopt, std::nullopt, {}, {}, &headers);
    EXPECT_EQ(headers, Text(1024, ' '));
    EXPECT_EQ(server.Requests()[0].Header("Cookie"), "");
    EXPECT_EQ(CookieStore::Process().HeaderFor("127.0.0.1"), "sid=1");
}

TEST(DirectRequest, ProxyIsAskedForTheWholeAddress) {
    LoopbackServer proxy([](const auto&) { return Reply::Ok("via proxy"); });
    const Text proxyName = "127.0.0.1:" + std::to_string(proxy.Port());
    EXPECT_EQ(Str(HttpRequestDirect("127.0.0.1:1/p?q=1", std::nullopt, proxyName)), "via proxy");
    EXPECT_EQ(Str(HttpRequestDirect("http://127.0.0.1/", std::nullopt, proxyName)), "via proxy");
    // An empty proxy list leaves the request direct, and port 1 refuses it.
    EXPECT_EQ(Str(HttpRequestDirect("127.0.0.1:1/p", std::nullopt, Text())), "");
    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].raw.substr(0, requests[0].raw.find("\r\n")),
              "GET http://127.0.0.1:1/p?q=1 HTTP/1.1");
    EXPECT_EQ(requests[1].raw.substr(0, requests[1].raw.find("\r\n")),
              "GET http://127.0.0.1/ HTTP/1.1");
}

// Events are dispatched before every 512-byte read and before the read that finds the end,
// however the body arrives.
TEST(DirectRequest, EventsAreDispatchedBeforeEachRead) {
    Reply trickled = Reply::Ok(Text(600, 't'));
    trickled.delayBetweenBytes = std::chrono::milliseconds(1);
    LoopbackServer server([&](const test_support::CapturedRequest& request) {
        if (request.target == "/trickled") return trickled;
        return Reply::Ok(Text(std::stoul(request.target.substr(1)), 'b'));
    });
    const struct {
        const char* target;
        int pumps;
    } cases[] = {{"/0", 1},    {"/1", 2},        {"/512", 2},     {"/513", 3},
                 {"/1030", 4}, {"/trickled", 3}, {"/200000", 392}};
    test_support::CountingDesktop desktop;
    InstallDesktop(&desktop);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        desktop.pumps = 0;
        HttpRequestDirect(server.Url(c.target));
        EXPECT_EQ(desktop.pumps.load(), c.pumps);
    }
    // Nothing is read from a request that cannot be set up.
    desktop.pumps = 0;
    HttpRequestDirect("http:///nohost");
    EXPECT_EQ(desktop.pumps.load(), 0);
    InstallDesktop(nullptr);
}

// A line break in the address reaches neither the request line nor the Referer line as such.
TEST(DirectRequest, NoHeaderLineComesFromTheAddress) {
    LoopbackServer server([](const auto&) { return Reply::Ok("x"); });
    const Text paths[] = {"/a\r\nX-Injected: yes", "/a\nX-Injected: yes\r\n"};
    for (const Text& path : paths) {
        SCOPED_TRACE(path);
        const std::size_t before = server.Requests().size();
        HttpRequestDirect(server.Url(path));
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().Header("X-Injected"), "");
        EXPECT_EQ(requests.back().Header("Referer"), EncodeRequestTarget(server.Url(path)));
    }
}

TEST(SizeProbe, AnswersTheLengthOfAStatus200Only) {
    LoopbackServer server([](const test_support::CapturedRequest& request) {
        const Text& t = request.target;
        if (t == "/file") return Reply::Status(200, "OK", "Content-Length: 12345\r\n");
        if (t == "/huge") return Reply::Status(200, "OK", "Content-Length: 3221225472\r\n");
        if (t == "/nolength") return Reply::Status(200, "OK", "Connection: close\r\n");
        if (t == "/head405")
            return Reply::Status(405, "Method Not Allowed", "Content-Length: 0\r\n");
        if (t == "/moved")
            return Reply::Status(302, "Found", "Location: /file\r\nContent-Length: 0\r\n");
        if (t == "/gone")
            return Reply::Status(302, "Found", "Location: /missing\r\nContent-Length: 0\r\n");
        return Reply::Status(404, "Not Found", "Content-Length: 0\r\n");
    });
    const std::pair<Text, std::int64_t> cases[] = {
        {server.Url("/file"), 12345},
        {server.Url("/huge"), 3221225472},
        {server.Url("/nolength"), 0},
        {server.Url("/head405"), -1},
        {server.Url("/moved"), 12345},
        {server.Url("/gone"), -1},
        {"127.0.0.1:" + std::to_string(server.Port()) + "/file", -1},
        {"javascript:alert(1)", -1},
        {"", -1},
    };
    for (const auto& [url, size] : cases) EXPECT_EQ(ProbeRemoteSize(url), size) << url;
    const auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[0].Header("User-Agent"),
              "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)");
    EXPECT_EQ(requests[0].Header("Accept-Language"), "zh-cn");
    const Text& raw = requests[0].raw;
    EXPECT_LT(raw.find("User-Agent: "), raw.find("Accept-Language: zh-cn\r\n"));
    EXPECT_LT(raw.find("Accept-Language: "), raw.find("Connection: Keep-Alive\r\n"));
}

// An address is asked for as a browser would send it: spaces and controls escaped, and a GBK name
// sent as the UTF-8 the server named it in.
TEST(SizeProbe, AsksForTheAddressAsABrowserWould) {
    LoopbackServer server(
        [](const auto&) { return Reply::Status(200, "OK", "Content-Length: 5\r\n"); });
    const std::pair<Text, Text> cases[] = {
        {"/a b.zip", "/a%20b.zip"},
        {"/" + Gbk("中文") + ".zip?x=1", "/%E4%B8%AD%E6%96%87.zip?x=1"},
        {"/x?name=a b&y=1#part", "/x?name=a%20b&y=1"},
        {"/tab\there", "/tab%09here"},
        {"/%41%zz?q=\"<>\"", "/%41%zz?q=\"<>\""},
    };
    for (const auto& [path, target] : cases)
        EXPECT_EQ(ProbeRemoteSize(server.Url(path)), 5) << path;
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(requests[i].target, cases[i].second);
    }
}

// Each receive has time-outs of its own: an answer whose bytes come 2 s apart is read to its end
// however long it takes in all, and only a server silent for longer than 5 s fails the probe.
TEST(SizeProbe, EachReceiveHasItsOwnTimeOut) {
    using namespace std::chrono_literals;
    const Text head = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
    LoopbackServer server([&](const test_support::CapturedRequest& request) {
        Reply reply;
        reply.neverReply = request.target == "/silent";
        reply.raw = head;
        // The last four bytes 2 s apart: 8 s for the whole answer.
        reply.delayBetweenBytes = 2s;
        reply.bytesBeforeTrickle = head.size() - 4;
        return reply;
    });
    // Side by side, to keep the test short.
    auto slow =
        std::async(std::launch::async, [&] { return ProbeRemoteSize(server.Url("/slow")); });
    auto silent = std::async(std::launch::async, [&] {
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t size = ProbeRemoteSize(server.Url("/silent"));
        return std::pair(size, std::chrono::steady_clock::now() - start);
    });
    EXPECT_EQ(slow.get(), 5);
    const auto [size, took] = silent.get();
    EXPECT_EQ(size, -1);
    EXPECT_LT(took, 20s);  // the silence ends it, not the bound on the whole probe (25 s)
}

// A length is read as a number only as a whole; one that is none counts as no length at all.
TEST(SizeProbe, ReadsTheLengthHeaderAsANumber) {
    const std::pair<Text, std::int64_t> cases[] = {
        {"42", 42},
        {" \t42 ", 42},
        {"+7", 7},
        {"12.7", 12},
        {"1e3", 1000},
        {"-5", -5},
        {"abc", 0},
        {"", 0},
        {"42abc", 0},
        {"nan", 0},
        {"0x10", 0},
        {"4294967296", 4294967296},
        {"99999999999999999999", 0},
    };
    LoopbackServer server([&](const test_support::CapturedRequest& request) {
        Reply reply;
        reply.raw = "HTTP/1.1 200 OK\r\ncontent-LENGTH:" +
                    cases[std::stoul(request.target.substr(1))].first + "\r\n\r\n";
        return reply;
    });
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ProbeRemoteSize(server.Url("/" + std::to_string(i))), cases[i].second)
            << "[" << cases[i].first << "]";
    }
}

}  // namespace
}  // namespace torvessa
