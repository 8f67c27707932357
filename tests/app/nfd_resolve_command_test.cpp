// The resolve command with a self-hosted resolver, on the window model: for the same address,
// name and size the window shows byte for byte what it shows with the built-in resolver, and
// every bad answer ends as a lookup that found no address, with the window usable again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/resolve_command.h"
#include "headless_desktop.h"
#include "nfd_stand_in.h"
#include "text/gbk_literal.h"
#include "text/numbers.h"
#include "text/percent_coding.h"

namespace torvessa {
namespace {

using test_support::CapturedRequest;
using test_support::FileServer;
using test_support::HeadlessDesktop;
using test_support::LoopbackServer;
using test_support::NfdQuery;
using test_support::NfdStandIn;
using test_support::Reply;

// Everything the command writes, as the person sees it or the hand-offs read it.
struct Shown {
    // Text as read back from the window's controls, plus the address handed on through the
    // globals; because == is defaulted, one differing field between the two resolver paths fails
    // the comparison.
    Text address, name, sizeCarrier, size, button, counter, downloadAddress;
    // One flag per control, in the fixed order Read pushes them (按钮1, 按钮2, 按钮6, 按钮7, 编辑框1), so two
    // snapshots compare flag by flag.
    std::vector<bool> disabled;
    // Period of 时钟2 read after the command returns; anything but 0 means the timer was left
    // running.
    std::int32_t timerPeriod = 0;
    bool operator==(const Shown&) const = default;
};

// gtest prints a Shown with this when a comparison fails, but it prints only five fields, so a
// mismatch in button, downloadAddress, disabled or timerPeriod prints as two identical lines.
std::ostream& operator<<(std::ostream& out, const Shown& s) {
    return out << "[" << s.address << "|" << s.name << "|" << s.sizeCarrier << "|" << s.size << "|"
               << s.counter << "]";
}

// One window driven by a headless desktop, the program's globals, a file server that answers the
// size probes, and two loopback resolvers whose next answers the tests set under the shared mutex.
class NfdResolveCommand : public ::testing::Test {
  protected:
    // Members are built in declaration order, so window, globals, mutex and both stored replies
    // exist before either server starts and its handler can read them.
    NfdResolveCommand()
        : desktop(window),
          nfd([this](const NfdQuery&) {
              // The handler runs on the server's thread while the test thread writes nfdReply, so
              // both sides take the lock; the reply is returned as a copy.
              const std::lock_guard lock(mutex);
              return nfdReply;
          }),
          builtin([this](const CapturedRequest&) {
              const std::lock_guard lock(mutex);
              return Reply::Ok(builtinAnswer, "application/javascript; charset=utf-8");
          }) {
        // The fixture keeps its own shared_ptr to the globals the commands write, so it can
        // inspect them after each command; the destructor releases them.
        InitGlobals();
        globals = CurrentGlobals();
        // Each tick of 时钟2 runs TickElapsedTime, which is what lets the elapsed-time labels
        // advance while a lookup is waiting.
        window.SetHandler(Control::时钟2, Event::Tick,
                          [this](std::int32_t) { TickElapsedTime(window); });
    }
    ~NfdResolveCommand() override { ReleaseGlobals(); }

    static std::string Jsonp(const std::string& name, const std::string& address) {
        std::string escaped;
        for (const char c : address) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
        return "quenlo({\"files\":\"" + name + "\",\"download\":\"" + escaped + "\",\"error\":0})";
    }

    // Snapshot of everything the command left behind, taken after it returns.
    Shown Read() const {
        Shown s;
        s.address = window.ReadText(Control::编辑框2, Property::Content);
        s.name = window.ReadText(Control::标签3, Property::Caption);
        s.sizeCarrier = window.ReadText(Control::标签5, Property::Caption);
        s.size = window.ReadText(Control::标签6, Property::Caption);
        s.button = window.ReadText(Control::按钮1, Property::Caption);
        s.counter = window.ReadText(Control::编辑框3, Property::Content);
        // This field is read from the globals, not from a control, because it is what later steps
        // use as the download address.
        s.downloadAddress = globals->downloadAddress;
        for (const Control c :
             {Control::按钮1, Control::按钮2, Control::按钮6, Control::按钮7, Control::编辑框1}) {
            s.disabled.push_back(window.ReadBool(c, Property::Disabled));
        }
        s.timerPeriod = window.ReadInt(Control::时钟2, Property::Period);
        return s;
    }

    // The answer is stored before the link is typed and ResolveLink runs, so the one query the
    // command sends already gets this body.
    Shown ResolveBuiltin(const std::string& answer) {
        {
            const std::lock_guard lock(mutex);
            builtinAnswer = answer;
        }
        window.UserEdited(Control::编辑框1, "https://pan.example.com/s/1abc");
        ResolveLink(window, *globals, "127.0.0.1:" + std::to_string(builtin.Port()));
        return Read();
    }

    // The link defaults to the same one ResolveBuiltin types, so both paths start from identical
    // input.
    Shown ResolveNfd(const Reply& reply, const Text& link = "https://pan.example.com/s/1abc") {
        {
            const std::lock_guard lock(mutex);
            nfdReply = reply;
        }
        window.UserEdited(Control::编辑框1, link);
        ResolveLinkWithNfd(window, *globals, nfd.Url());
        return Read();
    }

    // window comes first so that desktop, which is built from it, is destroyed before it.
    MainWindow window;
    HeadlessDesktop desktop;
    std::shared_ptr<Globals> globals;
    FileServer files;
    std::mutex mutex;
    Reply nfdReply;
    std::string builtinAnswer;
    // Both servers are declared last, so they are destroyed first and their handler threads stop
    // before the mutex and stored replies go away.
    NfdStandIn nfd;
    LoopbackServer builtin;
};

// For each file, the built-in path's snapshot becomes the expectation, and the NFD path has to
// reproduce it exactly from a plain directLink to the same address.
TEST_F(NfdResolveCommand, ShowsWhatTheBuiltInResolverShowsForTheSameFile) {
    const struct {
        std::string path;  // on the file server: /file/<length>[/<name>]
        std::string name;  // UTF-8, as the built-in resolver sends it and the file server names it
        bool fromHeader;   // the file server names it in Content-Disposition
    } cases[] = {
        {"/file/4404019/x.zip?cd=1", "\xE4\xB8\xAD\xE6\x96\x87 report.zip", true},
        {"/file/1573126144/m.mkv?cd=1", "movie 2024.mkv", true},
        {"/file/5242/s.txt?cd=1", "small.txt", true},
        {"/file/123456789/%E4%B8%AD%E6%96%87.zip", "\xE4\xB8\xAD\xE6\x96\x87.zip", false},
        {"/file/734003200/plain.iso", "plain.iso", false},
    };
    for (const auto& c : cases) {
        const std::string address = files.Url(c.path);
        // The header carries both a percent-encoded filename* and a plain "fallback.bin";
        // expecting c.name shows filename* wins whenever the server sends the header.
        files.SetDisposition("attachment; filename*=UTF-8''" + PercentEncode(c.name) +
                             "; filename=\"fallback.bin\"");
        // The assertion keeps the expectation from being a lookup failure, which would let two
        // failures compare equal.
        const Shown expected = ResolveBuiltin(Jsonp(c.name, address));
        ASSERT_EQ(expected.address, address);
        const Shown shown = ResolveNfd(NfdStandIn::Success(address));
        EXPECT_EQ(shown, expected) << c.path;
        EXPECT_EQ(globals->downloadNameUtf8, c.name);
        EXPECT_EQ(globals->downloadExpirationMs, 1767225600000);
        EXPECT_EQ(globals->downloadExpires, "2026-01-01 08:00:00");
        EXPECT_EQ(globals->resolverOutcome, NfdOutcome::kAddress);
    }
}

// The 450 ms delay keeps the lookup waiting long enough for 时钟2 to tick; afterwards 标签11 must
// start with the label text, 标签10 must read at least 0.2, and the timer must be stopped.
TEST_F(NfdResolveCommand, TheElapsedTimeTicksWhileTheResolverThinks) {
    Reply slow = NfdStandIn::Success(files.Url("/file/1/a"));
    slow.delayBeforeReply = std::chrono::milliseconds(450);
    ResolveNfd(slow);
    const Text elapsed = window.ReadText(Control::标签11, Property::Caption);
    // rfind with position 0 is a starts-with check.
    EXPECT_EQ(elapsed.rfind(Gbk("用时："), 0), 0u) << elapsed;
    EXPECT_GE(TextToFloat(window.ReadText(Control::标签10, Property::Caption)), 0.2f);
    EXPECT_EQ(window.ReadInt(Control::时钟2, Property::Period), 0);
}

// The link is typed in its Gbk form, and the resolver must receive it as UTF-8 with its pwd pulled
// out of the query.
TEST_F(NfdResolveCommand, TheLinkAndItsCodeReachTheResolver) {
    const std::string address = files.Url("/file/100/a.bin");
    ResolveNfd(NfdStandIn::Success(address), Gbk("https://pan.example.com/s/中?pwd=ab12"));
    const auto queries = nfd.Queries();
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].link, "https://pan.example.com/s/\xE4\xB8\xAD?pwd=ab12");
    EXPECT_EQ(queries[0].pwd, "ab12");
    // The size was measured at the address the resolver gave.
    const auto probes = files.Requests();
    // Exactly one HEAD, aimed at the path of the address the resolver returned, shows the size
    // comes from a single probe and never from a GET.
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].method, "HEAD");
    EXPECT_EQ(probes[0].target, "/file/100/a.bin");
}

TEST_F(NfdResolveCommand, EveryBadAnswerShowsALookupWithoutAnAddress) {
    // What the built-in resolver shows when its answer holds nothing usable.
    const Shown nothing = ResolveBuiltin("quenlo({\"error\":1})");
    // Baseline for a failed lookup: an empty address and 标签6 showing the Gbk unknown-size text;
    // every bad NFD answer must leave the same snapshot.
    ASSERT_EQ(nothing.address, "");
    ASSERT_EQ(nothing.size, Gbk("未知大小"));

    // A reply whose connection closes before any answer is sent.
    Reply closes;
    closes.closeWithoutReply = true;
    const struct {
        const char* what;
        Reply reply;
        // Expected resolverMessage: the msg field survives even when no address is given
        // ("success" in the file-address case, because Success sends that msg while the file:
        // scheme is refused), and it is empty when there is no JSON or no msg.
        std::string message;
    } cases[] = {
        {"success false", NfdStandIn::Failure(500, "share cancelled"), "share cancelled"},
        {"not JSON", Reply::Ok("<html>502</html>", "text/html"), ""},
        {"no data", Reply::Ok(R"({"code":200,"msg":"ok","success":true})"), "ok"},
        {"file address", NfdStandIn::Success("file:///etc/passwd"), "success"},
        {"status 500", Reply::Status(500, "Error", "", R"({"code":500,"msg":"boom"})"), "boom"},
        {"redirect loop", Reply::Status(302, "Found", "Location: /json/parser?url=x\r\n"), ""},
        {"closes at once", closes, ""},
    };
    // The globals persist from case to case, so these checks also show that a failure clears the
    // name and the expiry instead of keeping an earlier value.
    for (const auto& c : cases) {
        const Shown shown = ResolveNfd(c.reply);
        EXPECT_EQ(shown, nothing) << c.what;
        EXPECT_EQ(globals->resolverMessage, c.message) << c.what;
        EXPECT_NE(globals->resolverOutcome, NfdOutcome::kAddress) << c.what;
        EXPECT_FALSE(globals->resolverProblem.empty()) << c.what;
        EXPECT_EQ(globals->downloadNameUtf8, "") << c.what;
        EXPECT_EQ(globals->downloadExpirationMs, std::nullopt) << c.what;
    }
    // Nothing was ever handed to the file server but the one probe of the built-in lookup's
    // empty address, which makes no request at all.
    EXPECT_TRUE(files.Requests().empty());
}

// The disposition name holds "../" parts and a \x01 byte; the expected caption ".._.._.bashrc"
// shows each '/' turned into '_' and the control byte dropped, with all other characters kept.
TEST_F(NfdResolveCommand, ANameFromTheServerIsMadeHarmlessAndKeptWhole) {
    const std::string address = files.Url("/file/2048/x?cd=1");
    files.SetDisposition("attachment; filename=\"../../.bash\x01rc\"");
    ResolveNfd(NfdStandIn::Success(address));
    EXPECT_EQ(window.ReadText(Control::标签3, Property::Caption), ".._.._.bashrc");

    // A percent-encoded UTF-8 name: the globals must keep every byte, while the caption keeps the
    // ".txt" ending and shows at least one '?' among the characters it could not display.
    files.SetDisposition("attachment; filename*=UTF-8''%F0%9F%98%80%20%ED%95%9C.txt");
    ResolveNfd(NfdStandIn::Success(address));
    EXPECT_EQ(globals->downloadNameUtf8, "\xF0\x9F\x98\x80 \xED\x95\x9C.txt");
    const Text caption = window.ReadText(Control::标签3, Property::Caption);
    EXPECT_EQ(caption.substr(caption.size() - 4), ".txt");
    EXPECT_NE(caption.find('?'), std::string::npos);
}

// ResolveLink with no resolver argument takes the kind and URL from globals->resolver. The file
// has 4404019 bytes, and 4404019 / 1048576 ≈ 4.2, which gives "4.2 MB"; with no cd= the caption is
// the path's last segment, "f.zip".
TEST_F(NfdResolveCommand, TheProgramsCommandAsksTheResolverTheSettingsName) {
    globals->resolver.kind = ResolverKind::kNfd;
    globals->resolver.url = nfd.Url();
    {
        const std::lock_guard lock(mutex);
        nfdReply = NfdStandIn::Success(files.Url("/file/4404019/f.zip"));
    }
    window.UserEdited(Control::编辑框1, "https://pan.example.com/s/1abc");
    ResolveLink(window, *globals);
    EXPECT_EQ(nfd.Queries().size(), 1u);
    EXPECT_EQ(window.ReadText(Control::标签6, Property::Caption), "4.2 MB");
    EXPECT_EQ(window.ReadText(Control::标签3, Property::Caption), "f.zip");
}

}  // namespace
}  // namespace torvessa
