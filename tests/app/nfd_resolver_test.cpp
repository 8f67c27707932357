// The self-hosted resolver's exchange: the request it gets, every kind of answer it may give, and
// the whole exchange against a stand-in on 127.0.0.1, misbehaviour included.
#include "app/nfd_resolver.h"

#include <gtest/gtest.h>

#include "headless_desktop.h"
#include "nfd_stand_in.h"
#include "text/gbk_literal.h"

namespace torvessa {
namespace {

using namespace std::chrono_literals;
using test_support::NfdQuery;
using test_support::NfdStandIn;
using test_support::Reply;

// The address is base + "/json/parser?url=" + the whole trimmed link, percent-encoded. "&pwd=" is
// added only when the link's query holds a non-empty pwd; a key in capitals counts, but a pwd in
// the fragment, an empty pwd or "xpwd" does not. A Gbk link is sent as UTF-8, and an empty link
// still gives "url=".
TEST(NfdRequestAddress, CarriesTheLinkAndItsExtractionCodeEncoded) {
    const std::string base = "http://127.0.0.1:6400";
    const struct {
        Text link;
        std::string query;
    } cases[] = {
        {"https://pan.example.com/s/1abc", "url=https%3A%2F%2Fpan.example.com%2Fs%2F1abc"},
        {" \thttps://pan.example.com/s/1abc \r\n", "url=https%3A%2F%2Fpan.example.com%2Fs%2F1abc"},
        {"https://pan.example.com/s/1a?pwd=ab12",
         "url=https%3A%2F%2Fpan.example.com%2Fs%2F1a%3Fpwd%3Dab12&pwd=ab12"},
        {"https://pan.example.com/s/1a?from=x&PWD=a%20b#list",
         "url=https%3A%2F%2Fpan.example.com%2Fs%2F1a%3Ffrom%3Dx%26PWD%3Da%2520b%23list&pwd=a%20b"},
        {"https://pan.example.com/s/1a#pwd=ab12",
         "url=https%3A%2F%2Fpan.example.com%2Fs%2F1a%23pwd%3Dab12"},
        {"https://pan.example.com/s/1a?pwd=",
         "url=https%3A%2F%2Fpan.example.com%2Fs%2F1a%3Fpwd%3D"},
        {"https://pan.example.com/s/1a?xpwd=ab",
         "url=https%3A%2F%2Fpan.example.com%2Fs%2F1a%3Fxpwd%3Dab"},
        {Gbk("https://pan.example.com/s/中文?pwd=码"),
         "url=https%3A%2F%2Fpan.example.com%2Fs%2F%E4%B8%AD%E6%96%87%3Fpwd%3D%E7%A0%81&pwd=%E7%A0%"
         "81"},
        {"", "url="},
    };
    // Each expectation joins base and "/json/parser" directly, so the base given here has no
    // trailing '/'.
    for (const auto& c : cases) {
        EXPECT_EQ(NfdRequestAddress(base, c.link), base + "/json/parser?" + c.query) << c.link;
    }
}

TEST(ParseNfdAnswer, GivesAnAddressOnlyForACompleteSuccess) {
    const std::string good = "http://files.example/f.zip";
    const struct {
        std::string body;
        long status;
        std::string address;  // "" for no address
        std::string message;
    } cases[] = {
        {R"({"code":200,"msg":"success","success":true,"data":{"directLink":"http:\/\/files.example\/f.zip"}})",
         200, good, "success"},
        {R"({"data":{"directLink":"http://files.example/f.zip"}})", 0, good, ""},
        {R"({"code":"200","success":true,"data":{"directLink":" http://files.example/f.zip "}})",
         200, good, ""},
        {R"({"success":true,"data":{"directLink":"FTP://files.example/f.zip"}})", 200,
         "FTP://files.example/f.zip", ""},
        {R"({"success":true,"data":{"directLink":"https://files.example/\u4e2d.zip"}})", 200,
         "https://files.example/\xE4\xB8\xAD.zip", ""},
        // The resolver says it failed.
        {R"({"code":500,"msg":"share cancelled","success":false,"data":null})", 200, "",
         "share cancelled"},
        {R"({"code":200,"msg":"x","success":false,"data":{"directLink":"http://files.example/f"}})",
         200, "", "x"},
        {R"({"code":404,"success":true,"data":{"directLink":"http://files.example/f"}})", 200, "",
         ""},
        {R"({"success":"true","data":{"directLink":"http://files.example/f"}})", 200, "", ""},
        // No data, or no usable directLink in it.
        {R"({"code":200,"msg":"ok","success":true})", 200, "", "ok"},
        {R"({"success":true,"data":"http://files.example/f"})", 200, "", ""},
        {R"({"success":true,"data":{}})", 200, "", ""},
        {R"({"success":true,"data":{"directLink":""}})", 200, "", ""},
        {R"({"success":true,"data":{"directLink":42}})", 200, "", ""},
        {R"({"success":true,"data":{"directLink":"file:///etc/passwd"}})", 200, "", ""},
        {R"({"success":true,"data":{"directLink":"javascript:void 0"}})", 200, "", ""},
        {R"({"success":true,"data":{"directLink":"smb://host/share"}})", 200, "", ""},
        {R"({"success":true,"data":{"directLink":"http://"}})", 200, "", ""},
        {R"({"success":true,"data":{"directLink":"http://a/b\r\nX-Injected: 1"}})", 200, "", ""},
        {R"({"success":true,"data":{"directLink":"http://a/b\u0000c"}})", 200, "", ""},
        // Not a JSON object at all.
        {"", 200, "", ""},
        {"<html><body>502 Bad Gateway</body></html>", 200, "", ""},
        {R"(quenlo({"success":true,"data":{"directLink":"http://files.example/f"}}))", 200, "", ""},
        {R"(["http://files.example/f"])", 200, "", ""},
        {R"({"success":true,"data":{"directLink":"http://files.example/f")", 200, "", ""},
        {"{\"success\":true,\"data\":{\"directLink\":\"http://files.example/\xFF\"}}", 200, "", ""},
        // The HTTP status has the last word, but the message is kept.
        {R"({"code":200,"msg":"boom","success":true,"data":{"directLink":"http://files.example/f"}})",
         500, "", "boom"},
        {R"({"msg":"moved"})", 302, "", "moved"},
        // A message cannot carry terminal escapes or line breaks.
        {"{\"msg\":\"a\\u001b[2Jb\\nc\",\"success\":false}", 200, "", "a [2Jb c"},
    };
    for (const auto& c : cases) {
        const NfdAnswer answer = ParseNfdAnswer(c.body, c.status);
        EXPECT_EQ(answer.address, c.address) << c.body;
        // The invariants every case obeys: ok() holds exactly when there is an address, and a
        // problem is recorded exactly when there is not.
        EXPECT_EQ(answer.ok(), !c.address.empty()) << c.body;
        EXPECT_EQ(answer.problem.empty(), answer.ok()) << c.body;
        EXPECT_EQ(answer.message, c.message) << c.body;
    }
}

// expiration is taken as milliseconds from a number or a numeric string, so 1.5e3 gives 1500;
// text, values too large to fit, and 1e300 give nullopt. expires is kept as text, so a number is
// spelled out in digits and null becomes "".
TEST(ParseNfdAnswer, KeepsTheExpiry) {
    const auto answer = [](const std::string& data) {
        return ParseNfdAnswer(R"({"success":true,"data":{"directLink":"http://f/x",)" + data + "}}",
                              200);
    };
    EXPECT_EQ(answer(R"("expiration":1767225600000,"expires":"2026-01-01 08:00:00")").expirationMs,
              1767225600000);
    EXPECT_EQ(answer(R"("expiration":1767225600000,"expires":"2026-01-01 08:00:00")").expires,
              "2026-01-01 08:00:00");
    EXPECT_EQ(answer(R"("expiration":"1767225600000")").expirationMs, 1767225600000);
    EXPECT_EQ(answer(R"("expiration":1.5e3)").expirationMs, 1500);
    EXPECT_EQ(answer(R"("expires":1767225600)").expires, "1767225600");
    EXPECT_EQ(answer(R"("expiration":"soon")").expirationMs, std::nullopt);
    // 18446744073709551615 is the largest unsigned 64-bit value, beyond the signed range, so it is
    // dropped instead of wrapping.
    EXPECT_EQ(answer(R"("expiration":18446744073709551615)").expirationMs, std::nullopt);
    EXPECT_EQ(answer(R"("expiration":1e300)").expirationMs, std::nullopt);
    EXPECT_EQ(answer(R"("expiration":null,"expires":null)").expires, "");
    EXPECT_TRUE(answer(R"("expiration":[1])").ok());  // an odd expiry does not cost the address
}

// 200000 unclosed brackets and 100000 balanced levels have to fail without deep recursion.
TEST(ParseNfdAnswer, HostileAnswersEndWithoutAnAddress) {
    // Deep nesting must not exhaust the stack, and a huge answer is not read.
    EXPECT_FALSE(ParseNfdAnswer(std::string(200000, '['), 200).ok());
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    EXPECT_FALSE(ParseNfdAnswer(deep, 200).ok());
    // 2 << 20 is 2097152 bytes of trailing spaces; the JSON before them is valid, so the refusal
    // comes from the body's size alone.
    const std::string padding(2 << 20, ' ');
    EXPECT_FALSE(
        ParseNfdAnswer(R"({"success":true,"data":{"directLink":"http://f/x"}})" + padding, 200)
            .ok());
}

// ASCII stays as it is, including spaces, '?' and '#'; characters that have a Gbk form are
// converted; any other character is written as its UTF-8 bytes in %XX form, one character at a
// time, as the mixed last case shows.
TEST(AddressForWindow, GbkWhereItCanAndEncodedWhereItCannot) {
    const struct {
        std::string utf8;
        Text shown;
    } cases[] = {
        {"http://files.example/a b.zip?x=1#y", "http://files.example/a b.zip?x=1#y"},
        {"http://files.example/\xE4\xB8\xAD\xE6\x96\x87.zip", Gbk("http://files.example/中文.zip")},
        {"http://files.example/\xF0\x9F\x98\x80.zip", "http://files.example/%F0%9F%98%80.zip"},
        {"http://files.example/\xED\x95\x9C\xE4\xB8\xAD", Gbk("http://files.example/%ED%95%9C中")},
    };
    for (const auto& c : cases) EXPECT_EQ(AddressForWindow(c.utf8), c.shown) << c.utf8;
}

// The exchange on the threaded request, with the window's events flowing meanwhile.
class NfdExchange : public ::testing::Test {
  protected:
    NfdExchange()
        : desktop(window), resolver([this](const NfdQuery& query) { return Answer(query); }) {}

    // The first marker found wins, and "/redirect-ok" has no "/ok" in it (a '-' comes before
    // "ok"), so only the redirected query reaches the success branch.
    Reply Answer(const NfdQuery& query) {
        const std::string& link = query.link;
        if (link.find("/ok") != std::string::npos) {
            return NfdStandIn::Success(resolver.Url() + "/files/f.zip");
        }
        if (link.find("/cancelled") != std::string::npos) {
            return NfdStandIn::Failure(500, "share cancelled");
        }
        if (link.find("/error500") != std::string::npos) {
            return Reply::Status(500, "Internal Server Error", "Content-Type: application/json\r\n",
                                 R"({"code":500,"msg":"NullPointerException"})");
        }
        if (link.find("/html") != std::string::npos) {
            return Reply::Ok("<html>maintenance</html>", "text/html");
        }
        if (link.find("/redirect-away") != std::string::npos) {
            return Reply::Status(302, "Found", "Location: " + resolver.Url() + "/login\r\n");
        }
        if (link.find("/redirect-loop") != std::string::npos) {
            // The Location is the very target that was requested, so each follow asks the same
            // question again.
            return Reply::Status(302, "Found", "Location: " + query.target + "\r\n");
        }
        if (link.find("/redirect-ok") != std::string::npos) {
            return Reply::Status(302, "Found",
                                 "Location: /json/parser?url=" +
                                     std::string("https%3A%2F%2Fpan.example.com%2Fok") + "\r\n");
        }
        if (link.find("/close") != std::string::npos) {
            Reply reply;
            reply.closeWithoutReply = true;
            return reply;
        }
        if (link.find("/silent") != std::string::npos) {
            Reply reply;
            // The connection stays open with no answer, so only the caller's timeout can end the
            // wait.
            reply.neverReply = true;
            return reply;
        }
        // Any other link falls through to a bodiless 404 from the handler itself.
        return Reply::Status(404, "Not Found");
    }

    // Every link is the fixed host plus path; the timeout is passed on as given, and nullopt
    // leaves the resolver's default.
    NfdAnswer Ask(const std::string& path, std::optional<std::int32_t> timeout = std::nullopt) {
        return AskNfdResolver(resolver.Url(), "https://pan.example.com" + path, timeout);
    }

    MainWindow window;
    test_support::HeadlessDesktop desktop;
    NfdStandIn resolver;
};

TEST_F(NfdExchange, ALinkResolvesAndItsExtractionCodeArrives) {
    const NfdAnswer plain = Ask("/s/ok");
    EXPECT_EQ(plain.outcome, NfdOutcome::kAddress);
    EXPECT_EQ(plain.address, resolver.Url() + "/files/f.zip");
    EXPECT_EQ(plain.expirationMs, 1767225600000);
    EXPECT_EQ(plain.message, "success");

    const NfdAnswer withCode = Ask("/s/ok?pwd=x7k2");
    EXPECT_TRUE(withCode.ok());

    const auto queries = resolver.Queries();
    // Queries are recorded in arrival order; hasPwd tells a missing pwd apart from an empty one.
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].link, "https://pan.example.com/s/ok");
    EXPECT_FALSE(queries[0].hasPwd);
    EXPECT_EQ(queries[1].link, "https://pan.example.com/s/ok?pwd=x7k2");
    EXPECT_TRUE(queries[1].hasPwd);
    EXPECT_EQ(queries[1].pwd, "x7k2");
    // These are the raw HTTP requests, one per query, and the lookup sends GET.
    const auto requests = resolver.Server().Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
}

// kNoAddress means the server answered and gave no usable address; a redirect loop or a closed
// connection counts as kUnreachable. msg is kept even from a status-500 body.
TEST_F(NfdExchange, EveryFailureEndsWithoutAnAddress) {
    const struct {
        std::string path;
        NfdOutcome outcome;
        std::string message;
    } cases[] = {
        {"/s/cancelled", NfdOutcome::kNoAddress, "share cancelled"},
        {"/s/error500", NfdOutcome::kNoAddress, "NullPointerException"},
        {"/s/html", NfdOutcome::kNoAddress, ""},
        {"/s/unknown", NfdOutcome::kNoAddress, ""},  // the stand-in's 404
        {"/s/redirect-away", NfdOutcome::kNoAddress, ""},
        {"/s/redirect-loop", NfdOutcome::kUnreachable, ""},
        {"/s/close", NfdOutcome::kUnreachable, ""},
    };
    for (const auto& c : cases) {
        const NfdAnswer answer = Ask(c.path);
        EXPECT_EQ(answer.outcome, c.outcome) << c.path << ": " << answer.problem;
        EXPECT_EQ(answer.address, "") << c.path;
        EXPECT_EQ(answer.message, c.message) << c.path;
        EXPECT_FALSE(answer.problem.empty()) << c.path;
    }
}

TEST_F(NfdExchange, ARedirectToAnAnswerIsFollowed) {
    // As a resolver behind a proxy that moves it would answer.
    const NfdAnswer answer = Ask("/s/redirect-ok");
    EXPECT_TRUE(answer.ok()) << answer.problem;
    // The last query is the one the redirect led to, with its url value decoded.
    EXPECT_EQ(resolver.Queries().back().link, "https://pan.example.com/ok");
}

// The tick handler counts instead of updating labels, and the 100 ms period is set before the
// lookup and cleared after it; at least three ticks during the wait show the lookup kept the
// window's events running instead of blocking them.
TEST_F(NfdExchange, ASilentResolverEndsAtTheTimeOutWithTheWindowTicking) {
    int ticks = 0;
    window.SetHandler(Control::时钟2, Event::Tick, [&ticks](std::int32_t) { ++ticks; });
    window.WriteProperty(Control::时钟2, Property::Period, 100);
    const NfdAnswer answer = Ask("/s/silent", 1);
    window.WriteProperty(Control::时钟2, Property::Period, 0);
    EXPECT_EQ(answer.outcome, NfdOutcome::kTimedOut);
    EXPECT_FALSE(answer.problem.empty());
    EXPECT_GE(ticks, 3);  // the window's timers ran while the lookup waited
}

TEST(NfdExchangeUnreachable, NothingListeningEndsAtOnce) {
    MainWindow window;
    test_support::HeadlessDesktop desktop(window);
    std::string url;
    {
        // The server is destroyed at the end of this scope, so its address is left with nothing
        // listening on it.
        test_support::LoopbackServer gone(
            [](const test_support::CapturedRequest&) { return Reply{}; });
        url = gone.Url("");
    }
    const NfdAnswer answer = AskNfdResolver(url, "https://pan.example.com/s/1", 5);
    EXPECT_EQ(answer.outcome, NfdOutcome::kUnreachable);
    // The problem text has to name the address that could not be reached.
    EXPECT_NE(answer.problem.find(url), std::string::npos);
}

}  // namespace
}  // namespace torvessa
