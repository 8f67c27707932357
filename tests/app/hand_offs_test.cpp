// The hand-offs on the window model: clipboard and question, the download manager, the browser
// box and its reset.
#include "app/hand_offs.h"

#include <gtest/gtest.h>

#include "headless_desktop.h"
#include "text/gbk_literal.h"

namespace torvessa {
namespace {

using namespace std::chrono_literals;
using test_support::HeadlessDesktop;

// Records each call as one line in a vector the test owns, so the order and arguments of AddTask
// and CommitTasks2 can be checked in one expectation.
class RecordingAgent : public DownloadManagerAgent {
  public:
    explicit RecordingAgent(std::vector<Text>& calls) : calls_(calls) {}
    void AddTask(const Text& address, const Text& name, const Text& comment) override {
        calls_.push_back("AddTask " + address + "|" + name + "|" + comment);
    }
    void CommitTasks2(std::int32_t start) override {
        calls_.push_back("CommitTasks2 " + std::to_string(start));
    }

  private:
    // A reference: the test's vector must outlive every agent made from it.
    std::vector<Text>& calls_;
};

// desktop is built on window and registers itself with it, so window has to be declared before
// desktop. Globals are made for each test and released after it.
class HandOffs : public ::testing::Test {
  protected:
    HandOffs() : desktop(window) {
        InitGlobals();
        globals = CurrentGlobals();
    }
    ~HandOffs() override { ReleaseGlobals(); }
    // Puts the window and globals in the state left after a resolved address. The address goes to
    // globals and to 编辑框2, the name to 标签3's caption, and 按钮2, 按钮6 and 按钮7 are enabled.
    void Resolved(const Text& address, const Text& name) {
        globals->downloadAddress = address;
        window.WriteProperty(Control::编辑框2, Property::Content, address);
        window.WriteProperty(Control::标签3, Property::Caption, name);
        for (Control c : {Control::按钮2, Control::按钮6, Control::按钮7}) {
            window.WriteProperty(c, Property::Disabled, false);
        }
    }
    MainWindow window;
    HeadlessDesktop desktop;
    std::shared_ptr<Globals> globals;
};

// The address is always copied and a yes/no box titled 提示 is always shown. An address is opened
// only on yes and only for a web scheme, matched in any case, as "FTP" shows. javascript, file and
// smb addresses stay unopened even on yes.
TEST_F(HandOffs, CopyAddressAlwaysCopiesAndOpensOnlyWebAddressesOnYes) {
    const struct {
        Text address;
        int answer;
        bool opened;
    } cases[] = {
        {"http://127.0.0.1/f.zip", kBoxYes, true}, {"https://h.invalid/f", kBoxNo, false},
        {"FTP://h.invalid/f", kBoxYes, true},      {"javascript:alert(1)", kBoxYes, false},
        {"file:///etc/passwd", kBoxYes, false},    {"smb://h/share", kBoxYes, false},
    };
    for (const auto& c : cases) {
        Resolved(c.address, "f");
        // One scripted answer per case. opened is cleared so the count reflects this case alone.
        desktop.answers = {c.answer};
        desktop.opened.clear();
        CopyAddress(window, *globals);
        EXPECT_EQ(desktop.clipboard.back(), c.address);
        EXPECT_EQ(desktop.opened.size(), c.opened ? 1u : 0u) << c.address;
        EXPECT_EQ(desktop.boxes.back().flags, kBoxYesNo);
        EXPECT_EQ(desktop.boxes.back().title, Gbk("提示"));
    }
    // Nothing resolved: the clipboard is emptied and nobody is asked.
    const std::size_t asked = desktop.boxes.size();
    Resolved("", "");
    CopyAddress(window, *globals);
    EXPECT_EQ(desktop.clipboard.back(), "");
    EXPECT_EQ(desktop.boxes.size(), asked);
}

TEST_F(HandOffs, SendToThunderHandsAddressAndNameOrSaysItCannot) {
    std::vector<Text> calls;
    // The name goes over as GBK bytes, and the comment argument stays empty.
    Resolved("http://127.0.0.1/a b.zip", Gbk("文件.zip"));
    SendToThunder(window, [&] { return std::make_unique<RecordingAgent>(calls); });
    EXPECT_EQ(calls, (std::vector<Text>{"AddTask http://127.0.0.1/a b.zip|" + Gbk("文件.zip") + "|",
                                        "CommitTasks2 1"}));
    EXPECT_TRUE(desktop.boxes.empty());

    // Addresses that are not web addresses are not handed over.
    for (const Text address : {"file:///etc/passwd", "smb://h/share/f.zip", "javascript:x()", ""}) {
        calls.clear();
        Resolved(address, "f.zip");
        SendToThunder(window, [&] { return std::make_unique<RecordingAgent>(calls); });
        // CommitTasks2 with 1 is still called when no task was added.
        EXPECT_EQ(calls, std::vector<Text>{"CommitTasks2 1"}) << address;
    }

    // A factory that gives no agent produces the only message box in this test, with the
    // information icon.
    SendToThunder(window, [] { return std::unique_ptr<DownloadManagerAgent>(); });
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].text,
              Gbk("无法启动迅雷！\r\n\r\n1:"
                  "可能你的电脑未安装迅雷软件\r\n\r\n2：如果无法启动，请手动开启"));
    EXPECT_EQ(desktop.boxes[0].flags, kBoxIconInformation);
}

// The first click on 按钮7 navigates and sets the reset time. The second click, 2.5 s later,
// navigates again without moving that time. By 4.5 s there are still only two navigations; by 6 s
// an empty address has been navigated to and 时钟3's period is back to 0.
TEST_F(HandOffs, BrowserBoxIsClearedFiveSecondsAfterTheFirstClick) {
    InstallHandOffHandlers(window, {});
    Resolved("http://127.0.0.1/f.zip", "f");
    window.Deliver(Control::按钮7, Event::Clicked);
    desktop.RunFor(2500ms);
    window.Deliver(Control::按钮7, Event::Clicked);  // navigates again, but keeps the reset time
    desktop.RunFor(2000ms);
    EXPECT_EQ(desktop.navigations,
              (std::vector<Text>{"http://127.0.0.1/f.zip", "http://127.0.0.1/f.zip"}));
    desktop.RunFor(1500ms);
    EXPECT_EQ(desktop.navigations.size(), 3u);
    EXPECT_EQ(desktop.navigations.back(), "");
    EXPECT_EQ(window.ReadInt(Control::时钟3, Property::Period), 0);

    // DownloadNewVersion navigates the same box to newVersionUrl.
    globals->newVersionUrl = "http://127.0.0.1/new.exe";
    DownloadNewVersion(window, *globals);
    EXPECT_EQ(desktop.navigations.back(), "http://127.0.0.1/new.exe");
}

}  // namespace
}  // namespace torvessa
