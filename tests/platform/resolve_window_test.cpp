// The resolve command through the real window, offscreen: a click on 按钮1 against a stand-in
// resolver on 127.0.0.1, with 时钟2 ticking on Qt's own timers while the answer is awaited.
#include <gtest/gtest.h>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "app/program.h"
#include "app/resolve_command.h"
#include "platform/qt/gbk_qstring.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/window_view.h"
#include "support/loopback_server.h"

namespace torvessa {
namespace {

using namespace std::chrono_literals;
using test_support::CapturedRequest;
using test_support::LoopbackServer;
using test_support::Reply;

class ResolveWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallDesktop(&desktop_);
        InitGlobals();
        globals_ = CurrentGlobals();
        view_ = std::make_unique<QtWindowView>(model_);
        model_.SetHandler(Control::按钮1, Event::Clicked,
                          [run = PrepareResolveCommand(model_)](std::int32_t) { run(); });
    }
    void TearDown() override {
        view_.reset();
        ReleaseGlobals();
        InstallDesktop(nullptr);
    }
    template <typename T>
    T* Widget(const char* name) {
        return view_->findChild<T*>(QString::fromUtf8(name), Qt::FindDirectChildrenOnly);
    }

    MainWindow model_;
    QtDesktop desktop_;
    std::shared_ptr<Globals> globals_;
    std::unique_ptr<QtWindowView> view_;
};

TEST_F(ResolveWindow, AClickShowsAddressSizeAndTheTicksOfTheWait) {
    std::string fileUrl;
    LoopbackServer server([&](const CapturedRequest& request) {
        if (request.method == "HEAD")
            return Reply::Status(200, "OK", "Content-Length: 1573126144\r\n");
        std::string escaped;
        for (const char c : fileUrl) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
        Reply reply = Reply::Ok("quenlo({\"files\":\"\\u6587\\u4ef6.iso\",\"download\":\"" +
                                escaped + "\",\"error\":0})");
        reply.delayBeforeReply = 2000ms;
        return reply;
    });
    fileUrl = server.Url("/f.iso");
    // The window's own lookup goes to the build's resolver; this one to the stand-in.
    model_.SetHandler(Control::按钮1, Event::Clicked, [this, &server](std::int32_t) {
        ResolveLink(model_, *globals_, "127.0.0.1:" + std::to_string(server.Port()));
    });
    view_->ShowCentred();

    QTest::mouseClick(Widget<QPushButton>("按钮1"), Qt::LeftButton);

    const auto text = [&](const char* name) { return Widget<QLabel>(name)->text(); };
    EXPECT_EQ(text("标签6"), QString::fromUtf8("1.46 GB"));
    EXPECT_EQ(text("标签3"), QString::fromUtf8("文件.iso"));
    EXPECT_EQ(ToGbk(Widget<QPlainTextEdit>("编辑框2")->toPlainText()), fileUrl);
    // Two seconds of 100 ms ticks while the answer was awaited, give or take one.
    const QString elapsed = text("标签11");
    ASSERT_TRUE(elapsed.startsWith(QString::fromUtf8("用时："))) << elapsed.toStdString();
    const double seconds = elapsed.mid(3, elapsed.size() - 6).toDouble();
    EXPECT_GE(seconds, 1.9);
    EXPECT_LE(seconds, 2.1);
    EXPECT_TRUE(Widget<QPushButton>("按钮1")->isEnabled());
    EXPECT_TRUE(Widget<QPushButton>("按钮6")->isEnabled());
    EXPECT_EQ(Widget<QPushButton>("按钮1")->text(), QString::fromUtf8("获取真实地址"));
}

}  // namespace
}  // namespace torvessa
