// The resolve command end to end on the window model, against a stand-in resolver and file
// server on 127.0.0.1, with the model's timers ticking for real.
#include "app/resolve_command.h"

#include <gtest/gtest.h>

#include <map>

#include "headless_desktop.h"
#include "support/loopback_server.h"
#include "text/gbk_literal.h"

namespace torvessa {
namespace {

using namespace std::chrono_literals;
using test_support::CapturedRequest;
using test_support::HeadlessDesktop;
using test_support::LoopbackServer;
using test_support::Reply;

// A resolver that answers JSONP the way such services do, and files that answer HEAD with the
// length given in their path ("/file/4404019").
class StandIn {
  public:
    // Every request the LoopbackServer receives goes to Answer through the captured this; server_
    // is a member, so it stops with the StandIn that answers for it.
    StandIn() : server_([this](const CapturedRequest& request) { return Answer(request); }) {}

    Text Host() const { return "127.0.0.1:" + std::to_string(server_.Port()); }
    Text FileUrl(const Text& length) const { return server_.Url("/file/" + length); }
    std::vector<CapturedRequest> Requests() const { return server_.Requests(); }

    // The answer for the next lookups; {} answers the default JSONP for file /file/<size>.
    std::string answer;
    std::chrono::milliseconds delay{0};

    // Builds the callback body quenlo({...}) with name and address pasted in unchanged, so callers
    // pass them already escaped as JSON; error is always 0.
    static std::string Jsonp(const std::string& name, const std::string& escapedAddress) {
        return "quenlo({\"files\":\"" + name + "\",\"download\":\"" + escapedAddress +
               "\",\"error\":0})";
    }
    // Every '/' of the file address becomes "\/", so the parse must undo that escape to get back
    // FileUrl(length).
    std::string EscapedFileUrl(const Text& length) const {
        std::string url = FileUrl(length);
        std::string escaped;
        for (char c : url) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
        return escaped;
    }

  private:
    // Paths starting "/file/" are file probes. The tail after that six-character prefix is the
    // length: "none" answers without a Content-Length, and "405" answers with a failing status.
    // Every other path gets the current answer, held back by delay, so delay never slows a probe.
    Reply Answer(const CapturedRequest& request) {
        if (request.target.rfind("/file/", 0) == 0) {
            const std::string length = request.target.substr(6);
            if (length == "none") return Reply::Status(200, "OK", "Connection: close\r\n");
            if (length == "405") return Reply::Status(405, "Method Not Allowed");
            return Reply::Status(200, "OK", "Content-Length: " + length + "\r\n");
        }
        Reply reply = Reply::Ok(answer, "application/javascript; charset=utf-8");
        reply.delayBeforeReply = delay;
        return reply;
    }
    LoopbackServer server_;
};

// Each test gets fresh globals from InitGlobals and keeps a handle on them; the destructor
// releases them through the exit hook.
class ResolveCommand : public ::testing::Test {
  protected:
    ResolveCommand() : desktop(window) {
        InitGlobals();
        globals = CurrentGlobals();
    }
    ~ResolveCommand() override { ReleaseGlobals(); }

    // Types the link into the address box as a user edit would and hooks 时钟2's tick to
    // TickElapsedTime, then runs the command. The tests read results as soon as ResolveLink
    // returns, so it returns only after the lookup and the probe are done.
    void Resolve(const Text& link = "http://pan.example.com/s/1abc") {
        window.UserEdited(Control::编辑框1, link);
        window.SetHandler(Control::时钟2, Event::Tick,
                          [this](std::int32_t) { TickElapsedTime(window); });
        ResolveLink(window, *globals, standIn.Host());
    }
    Text Caption(Control c) const { return window.ReadText(c, Property::Caption); }
    Text Content(Control c) const { return window.ReadText(c, Property::Content); }
    bool Disabled(Control c) const { return window.ReadBool(c, Property::Disabled); }

    // window is declared before desktop because members are built in declaration order and desktop
    // is constructed from window.
    MainWindow window;
    HeadlessDesktop desktop;
    std::shared_ptr<Globals> globals;
    StandIn standIn;
};

TEST_F(ResolveCommand, SendsTheLinkAsTypedAndShowsAddressNameAndSize) {
    standIn.answer = StandIn::Jsonp("\\u4e2d\\u6587 report.zip", standIn.EscapedFileUrl("4404019"));
    Resolve("pan.example.com/s/1a b&c=#d");
    const auto requests = standIn.Requests();
    ASSERT_GE(requests.size(), 2u);
    // The space of the typed link arrives as %20, while & and # reach the resolver as typed;
    // ResolverRequestAddress itself builds the address with the link as given.
    EXPECT_EQ(requests[0].target,
              "/pan?url=pan.example.com/s/1a%20b&c=#d&echo=json&callback=quenlo&token="
              "7f04c2d9e85b13fa6c20d4b97e1a5c38");
    // The second request is the HEAD probe of the resolved address, which supplies the size.
    EXPECT_EQ(requests[1].method, "HEAD");
    EXPECT_EQ(Content(Control::编辑框2), standIn.FileUrl("4404019"));
    EXPECT_EQ(globals->downloadAddress, standIn.FileUrl("4404019"));
    EXPECT_EQ(Caption(Control::标签3), Gbk("中文 report.zip"));
    EXPECT_EQ(Caption(Control::标签6), "4.2 MB");
    // Afterwards every button and the address box are enabled again, the first button shows its
    // idle caption, 编辑框3 reads 0 and 时钟2 is stopped.
    for (Control c :
         {Control::按钮1, Control::按钮2, Control::按钮6, Control::按钮7, Control::编辑框1}) {
        EXPECT_FALSE(Disabled(c));
    }
    EXPECT_EQ(Caption(Control::按钮1), Gbk("获取真实地址"));
    EXPECT_EQ(Content(Control::编辑框3), "0");
    EXPECT_EQ(window.ReadInt(Control::时钟2, Property::Period), 0);
}

TEST_F(ResolveCommand, SizesFollowTheDisplayRules) {
    // Each pair is a length in bytes given to the file probe and the caption expected. 5243 bytes
    // is just over 0.005 MB and shows 0.01 MB, while 5242 bytes is just under and shows no size,
    // as zero and a missing length do.
    const std::pair<Text, const char*> cases[] = {
        {"4404019", "4.2 MB"},
        {"734003200", "700 MB"},
        {"1073741824", "1024 MB"},
        {"1572864000", "1500 MB"},
        {"1573126144", "1.46 GB"},
        {"123456789", "117.74 MB"},
        {"5243", "0.01 MB"},
        {"5242", "未知大小"},
        {"0", "未知大小"},
        {"none", "未知大小"},
        // A failed probe is no size at all.
        {"405", "未知大小"},
        // Measured in 64 bits: files of 2 GiB and more show their real size.
        {"3221225472", "3072 MB"},
        {"4294967296", "4096 MB"},
    };
    for (const auto& [length, shown] : cases) {
        standIn.answer = StandIn::Jsonp("f.bin", standIn.EscapedFileUrl(length));
        Resolve();
        EXPECT_EQ(Caption(Control::标签6), Gbk(shown)) << length;
    }
}

// The length 1573126144 is 1500.25 MB, which the regular path shows as 1.46 GB; on this path the
// caption stays in megabytes.
TEST_F(ResolveCommand, FallbackParseShowsMegabytesOnly) {
    // Each UTF-8 lead byte followed by a letter decodes to two units but was counted as one, so
    // with enough of them the converted answer loses its tail, markers included, and only the
    // parse of the answer as it came finds the address.
    std::string name;
    for (int i = 0; i < 200; ++i)
        name +=
            "\xE4"
            "a";
    standIn.answer = StandIn::Jsonp(name, standIn.EscapedFileUrl("1573126144"));
    Resolve();
    EXPECT_EQ(Content(Control::编辑框2), standIn.FileUrl("1573126144"));
    // The name is shown as the bytes that were sent, with no conversion.
    EXPECT_EQ(Caption(Control::标签3), name);
    EXPECT_EQ(Caption(Control::标签6), "1500.25 MB");
}

TEST_F(ResolveCommand, FallbackWithAFailedProbeShowsNoSize) {
    std::string name;
    for (int i = 0; i < 200; ++i)
        name +=
            "\xE4"
            "a";
    standIn.answer = StandIn::Jsonp(name, standIn.EscapedFileUrl("405"));
    Resolve();
    EXPECT_EQ(Content(Control::编辑框2), standIn.FileUrl("405"));
    EXPECT_EQ(Caption(Control::标签6), Gbk("未知大小"));
}

// The name is the JSON string the service sent, each escape decoded once.
TEST_F(ResolveCommand, NamesAreDecodedAsJsonStrings) {
    // Each pair is the name as sent inside the JSON string and the caption expected after Gbk;
    // characters with no GBK form each become one '?', a surrogate pair counting as one character.
    const std::pair<std::string, const char*> cases[] = {
        {"a\\\\user.zip", "a\\user.zip"},   {"\\\"quoted\\\" \\u4e2d.zip", "\"quoted\" 中.zip"},
        {"x\\/y.zip", "x/y.zip"},           {"\\ud83d\\ude00 \\u00e9\\u0e01.zip", "? é?.zip"},
        {"tab\\there.zip", "tab here.zip"},
    };
    for (const auto& [sent, shown] : cases) {
        standIn.answer = StandIn::Jsonp(sent, standIn.EscapedFileUrl("4404019"));
        Resolve();
        EXPECT_EQ(Caption(Control::标签3), Gbk(shown)) << sent;
        EXPECT_EQ(Content(Control::编辑框2), standIn.FileUrl("4404019")) << sent;
    }
    // A service that sends its JSON as an escaped string: the markers only match once decoded.
    standIn.answer = "quenlo(\"{\\\"files\\\":\\\"r.zip\\\",\\\"download\\\":\\\"" +
                     standIn.FileUrl("4404019") + "\\\",\\\"error\\\":0}\")";
    Resolve();
    EXPECT_EQ(Caption(Control::标签3), "r.zip");
    EXPECT_EQ(Content(Control::编辑框2), standIn.FileUrl("4404019"));
}

TEST_F(ResolveCommand, AnswersWithoutTheMarkersLeaveTheFieldsEmptyAndTheButtonsOn) {
    // An empty body, HTML, a callback lacking the download marker, 10 MiB (10 << 20 bytes) of one
    // letter, and bytes that are not valid text.
    const std::string answers[] = {"", "<html>busy</html>", "quenlo({\"files\":\"x\"})",
                                   std::string(10 << 20, 'x'), "\xFF\xFE\x80 garbage"};
    for (const auto& answer : answers) {
        standIn.answer = answer;
        // The link is empty, so the last check shows that an empty url parameter is still sent.
        Resolve("");
        EXPECT_EQ(Content(Control::编辑框2), "");
        EXPECT_EQ(Caption(Control::标签3), "");
        EXPECT_EQ(Caption(Control::标签6), Gbk("未知大小"));
        EXPECT_FALSE(Disabled(Control::按钮2));
        EXPECT_FALSE(Disabled(Control::编辑框1));
    }
    EXPECT_EQ(standIn.Requests()[0].target.rfind("/pan?url=&echo=json", 0), 0u);
}

TEST_F(ResolveCommand, ElapsedTimeCountsTicksWhileTheAnswerIsAwaited) {
    standIn.answer = StandIn::Jsonp("f", standIn.EscapedFileUrl("100"));
    standIn.delay = 2000ms;
    std::vector<Text> captions;
    // This handler also records the first button's caption on each tick; the first tick shows
    // counter 1.
    window.SetHandler(Control::时钟2, Event::Tick, [&](std::int32_t) {
        TickElapsedTime(window);
        captions.push_back(Caption(Control::按钮1));
    });
    window.UserEdited(Control::编辑框1, "link");
    ResolveLink(window, *globals, standIn.Host());
    const Text shown = Caption(Control::标签11);
    const Text prefix = Gbk("用时：");
    ASSERT_EQ(shown.rfind(prefix, 0), 0u) << shown;
    const double seconds = std::stod(shown.substr(prefix.size()));
    EXPECT_GE(seconds, 1.8);
    EXPECT_LE(seconds, 2.2);
    // In GBK the two spaces and 秒 take four bytes, hence the last four bytes are compared.
    EXPECT_EQ(shown.substr(shown.size() - 4), Gbk("  秒"));
    ASSERT_FALSE(captions.empty());
    EXPECT_EQ(captions.front(), Gbk("获取中..1"));
}

TEST_F(ResolveCommand, ASecondCommandClearsTheFieldsFirst) {
    standIn.answer = StandIn::Jsonp("first", standIn.EscapedFileUrl("100"));
    Resolve();
    // The second answer is empty and held back 300 ms, so the ticks during the wait show what the
    // command cleared before asking.
    standIn.answer = "";
    standIn.delay = 300ms;
    std::vector<Text> seen;
    window.SetHandler(Control::时钟2, Event::Tick, [&](std::int32_t) {
        seen.push_back(Caption(Control::标签3) + "|" + Content(Control::编辑框2) + "|" +
                       Caption(Control::标签6));
    });
    window.UserEdited(Control::编辑框1, "link");
    ResolveLink(window, *globals, standIn.Host());
    ASSERT_FALSE(seen.empty());
    // The first tick already sees the name, address and size captions empty, joined as "||".
    EXPECT_EQ(seen.front(), "||");
}

TEST(ResolveTick, TenthsAccumulateByTheNumberRules) {
    MainWindow window;
    // 标签10 is seeded with "0" before the first tick.
    window.WriteProperty(Control::标签10, Property::Caption, Text("0"));
    // Ticks add tenths: after 10 ticks the total 1.0 shows as "1" with no trailing zero, and after
    // 23 ticks it shows 2.3.
    const std::map<int, const char*> expected = {
        {1, "用时：0.1  秒"}, {10, "用时：1  秒"}, {23, "用时：2.3  秒"}};
    for (int tick = 1; tick <= 23; ++tick) {
        TickElapsedTime(window);
        if (auto it = expected.find(tick); it != expected.end()) {
            EXPECT_EQ(window.ReadText(Control::标签11, Property::Caption), Gbk(it->second)) << tick;
        }
    }
}

// The link goes into the url parameter without percent encoding, followed by the echo, callback
// and token parameters in fixed order.
TEST(ResolveRequest, AddressCarriesTheLinkUnencoded) {
    EXPECT_EQ(ResolverRequestAddress("r.invalid:81", "a b&c"),
              "http://r.invalid:81/pan?url=a b&c&echo=json&callback=quenlo&token="
              "7f04c2d9e85b13fa6c20d4b97e1a5c38");
}

}  // namespace
}  // namespace torvessa
