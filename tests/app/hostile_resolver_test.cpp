// The resolve command and the hand-offs against a resolver that misbehaves: the command always
// comes to its end with the window usable again, and addresses that are not web addresses are
// shown but never fetched or opened.
#include <gtest/gtest.h>

#include "app/hand_offs.h"
#include "app/resolve_command.h"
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

std::string Jsonp(const std::string& name, const std::string& address) {
    std::string escaped;
    for (const char c : address) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
    return "quenlo({\"files\":\"" + name + "\",\"download\":\"" + escaped + "\",\"error\":0})";
}

// The link the command sends, which the resolver below uses to pick its misbehaviour.
std::string LinkOf(const CapturedRequest& request) {
    // Takes the text after "url=" up to the next '&'. When no '&' follows, find gives npos, and
    // npos - start - 4 is so large that substr takes the rest of the target. A target with no
    // "url=" yields an empty link, and Answer turns that into a 404.
    const std::size_t start = request.target.find("url=");
    if (start == std::string::npos) return {};
    return request.target.substr(start + 4, request.target.find('&', start) - start - 4);
}

// Stands in for the download manager and only records, through the referenced flag, whether any
// task was added. The flag must outlive the spy.
class TaskSpy : public DownloadManagerAgent {
  public:
    explicit TaskSpy(bool& added) : added_(added) {}
    void AddTask(const Text&, const Text&, const Text&) override { added_ = true; }
    void CommitTasks2(std::int32_t) override {}

  private:
    bool& added_;
};

class HostileResolver : public ::testing::Test {
  protected:
    // Three loopback servers take part. files answers any request with a 1048576-byte
    // Content-Length and is where the good address points. trap answers 500, and its connection
    // count shows whether anything was fetched. resolver picks its answer from the link that was
    // sent.
    HostileResolver()
        : desktop(window),
          files([](const CapturedRequest&) {
              return Reply::Status(200, "OK", "Content-Length: 1048576\r\n");
          }),
          // Anything that connects here was handed an address it should have left alone.
          trap([](const CapturedRequest&) { return Reply::Status(500, "Trap"); }),
          resolver([this](const CapturedRequest& request) { return Answer(LinkOf(request)); }) {
        // InitGlobals runs before CurrentGlobals takes the shared state, and the destructor's
        // ReleaseGlobals undoes it for the next test.
        InitGlobals();
        globals = CurrentGlobals();
        // Counting ticks here lets the trickle case show that timer events kept being delivered
        // while the command waited for the resolver.
        window.SetHandler(Control::时钟2, Event::Tick, [this](std::int32_t) {
            ++ticks;
            TickElapsedTime(window);
        });
    }
    ~HostileResolver() override { ReleaseGlobals(); }

    std::string FileUrl() const { return files.Url("/f.zip"); }
    std::string TrapHost() const { return "127.0.0.1:" + std::to_string(trap.Port()); }

    Reply Answer(const std::string& link) {
        const std::string good = Jsonp("f.zip", FileUrl());
        if (link == "silent") {
            Reply reply;
            reply.closeWithoutReply = true;
            return reply;
        }
        // The headers promise 100000 bytes, but the connection is reset right after the good body.
        // The command therefore gets a complete answer on a short body, and the case expects the
        // address to be found.
        if (link == "reset") {
            Reply reply;
            reply.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + good;
            reply.resetAfterBytes = reply.raw.size();
            return reply;
        }
        // The length is honest, but each byte costs 20 ms, so every 50 bytes of header and body
        // take a full second.
        if (link == "trickle") {
            Reply reply;
            reply.raw = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(good.size()) +
                        "\r\n\r\n" + good;
            reply.delayBetweenBytes = 20ms;
            return reply;
        }
        // The redirect points back at the same link, so following it never ends; the case expects
        // no address.
        if (link == "loop") return Reply::Status(302, "Found", "Location: /pan?url=loop\r\n");
        if (link == "chunked") {
            Reply reply;
            // One good chunk, then a size line that is no number, where the end should be.
            const std::string chunks = test_support::ChunkedBody({good});
            // Drops the last five bytes of the encoded body and puts a bad size line there. The
            // connection then closes, yet the good chunk before it is expected to yield the
            // address.
            reply.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                        chunks.substr(0, chunks.size() - 5) + "zz\r\nq";
            reply.closeAfterReply = true;
            return reply;
        }
        if (link == "headers") {
            // 64 << 10 is 65536 bytes of padding in one header line, sent ahead of a body that is
            // otherwise good.
            return Reply::Ok(good, "text/plain", "X-Pad: " + std::string(64 << 10, 'p') + "\r\n");
        }
        // The body opens with a zero byte, and the case expects no address from it.
        if (link == "zero") return Reply::Ok(std::string("\0", 1) + good);
        // Only the file name holds bytes that are not valid UTF-8; the address is good, so it is
        // expected to be shown.
        if (link == "utf8") return Reply::Ok(Jsonp("\xFF\xFE\xC0\xAF\xED\xA0\x80.zip", FileUrl()));
        if (link == "file") return Reply::Ok(Jsonp("passwd", "file:///etc/passwd"));
        // The smb and javascript addresses both name the trap's host and port, so any fetch or
        // navigation they caused would show up in trap.ConnectionCount().
        if (link == "smb") return Reply::Ok(Jsonp("f.zip", "smb://" + TrapHost() + "/share/f.zip"));
        if (link == "script") {
            return Reply::Ok(Jsonp("f.zip", "javascript:location='http://" + TrapHost() + "/'"));
        }
        return Reply::Status(404, "Not Found");
    }

    // Types the link into 编辑框1 as a user would, then runs the command against the resolver. The
    // tests read the window only after ResolveLink has returned.
    void Resolve(const std::string& link) {
        window.UserEdited(Control::编辑框1, link);
        ResolveLink(window, *globals, "127.0.0.1:" + std::to_string(resolver.Port()));
    }
    Text Content(Control c) const { return window.ReadText(c, Property::Content); }

    MainWindow window;
    HeadlessDesktop desktop;
    std::shared_ptr<Globals> globals;
    LoopbackServer files;
    LoopbackServer trap;
    LoopbackServer resolver;
    int ticks = 0;
};

TEST_F(HostileResolver, EveryAnswerEndsTheCommandWithTheWindowUsableAgain) {
    const struct {
        std::string link;
        bool addressFound;  // false: nothing usable arrived
    } cases[] = {
        {"silent", false}, {"reset", true},   {"trickle", true}, {"loop", false},
        {"chunked", true}, {"headers", true}, {"zero", false},   {"utf8", true},
    };
    for (const auto& c : cases) {
        // Reset for each case, so the trickle check counts only the ticks of its own answer.
        ticks = 0;
        Resolve(c.link);
        EXPECT_EQ(Content(Control::编辑框2), c.addressFound ? FileUrl() : std::string()) << c.link;
        for (Control control :
             {Control::按钮1, Control::按钮2, Control::按钮6, Control::按钮7, Control::编辑框1}) {
            EXPECT_FALSE(window.ReadBool(control, Property::Disabled)) << c.link;
        }
        // A period of 0 means 时钟2 was stopped again when the command finished.
        EXPECT_EQ(window.ReadInt(Control::时钟2, Property::Period), 0) << c.link;
        EXPECT_EQ(window.ReadText(Control::按钮1, Property::Caption), Gbk("获取真实地址"));
        if (c.link == "trickle") {
            // Seconds of answer, one byte at a time: the timers kept ticking throughout.
            EXPECT_GE(ticks, 10);
            // The size probe reads the files server's Content-Length of 1048576, which is 1024 ×
            // 1024.
            EXPECT_EQ(window.ReadText(Control::标签6, Property::Caption), "1 MB");
        }
    }
    // This is checked after all eight cases: none of them raised a message box or opened anything.
    EXPECT_TRUE(desktop.boxes.empty());
    EXPECT_TRUE(desktop.opened.empty());
}

TEST_F(HostileResolver, AddressesThatAreNotWebAddressesAreShownButNeverFetchedOrOpened) {
    const std::pair<std::string, std::string> cases[] = {
        {"file", "file:///etc/passwd"},
        {"smb", "smb://" + TrapHost() + "/share/f.zip"},
        {"script", "javascript:location='http://" + TrapHost() + "/'"},
    };
    for (const auto& [link, address] : cases) {
        Resolve(link);
        EXPECT_EQ(Content(Control::编辑框2), address);
        // The size probe refuses them: no length, and the failure's display.
        EXPECT_EQ(window.ReadText(Control::标签5, Property::Caption), "-0") << link;

        desktop.answers = {kBoxYes};
        CopyAddress(window, *globals);
        EXPECT_EQ(desktop.clipboard.back(), address);
        bool handedOver = false;
        // The factory hands over a spy, so handedOver stays false only if AddTask never ran for
        // these addresses.
        SendToThunder(window, [&]() -> std::unique_ptr<DownloadManagerAgent> {
            return std::make_unique<TaskSpy>(handedOver);
        });
        EXPECT_FALSE(handedOver) << link;
    }
    EXPECT_EQ(desktop.boxes.size(), std::size(cases));
    EXPECT_TRUE(desktop.opened.empty());
    // Zero connections means neither the smb nor the javascript address was contacted at any step,
    // the size probe included.
    EXPECT_EQ(trap.ConnectionCount(), 0u);
}

}  // namespace
}  // namespace torvessa
