// A self-hosted resolver chosen in the settings file, through the real window offscreen: start-up
// reads the file, and a click on 按钮1 shows what that resolver and the file server said.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/nfd_stand_in.h"
#include "app/program.h"
#include "app/resolve_command.h"
#include "platform/qt/gbk_qstring.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/window_view.h"

namespace torvessa {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::FileServer;
using test_support::NfdQuery;
using test_support::NfdStandIn;
using test_support::Reply;

// Searches only the view's direct children by object name. It returns null when there is no such
// widget, and the callers dereference the result without a check.
template <typename T>
T* Child(QtWindowView& view, const char* name) {
    return view.findChild<T*>(QString::fromUtf8(name), Qt::FindDirectChildrenOnly);
}

// The result labels are checked right after mouseClick returns. So the click handler finishes the
// whole resolve, including the resolver's 500 ms delay and the file server's answer, before
// returning.
TEST(NfdResolveWindow, TheResolverOfTheSettingsFileAnswersAClick) {
    FileServer files;
    files.SetDisposition("attachment; filename*=UTF-8''%E6%96%87%E4%BB%B6%20v2.iso");
    NfdStandIn resolver([&files](const NfdQuery&) {
        Reply reply = NfdStandIn::Success(files.Url("/file/1573126144/f.iso?cd=1"));
        reply.delayBeforeReply = 500ms;
        return reply;
    });

    // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a writable
    // std::string.
    std::string pattern = (fs::temp_directory_path() / "torvessa-window-XXXXXX").string();
    const fs::path home = ::mkdtemp(pattern.data());
    fs::create_directories(home / "torvessa");
    // The settings file goes under XDG_CONFIG_HOME/torvessa, which is set to this folder before
    // start-up reads it.
    std::ofstream(home / "torvessa" / "torvessa.conf")
        << "[resolver]\nkind = nfd\nurl = " << resolver.Url() << "\n";
    // The old value is copied into a string because the pointer from getenv may not stay valid
    // after setenv.
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string savedValue = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);

    // The desktop is installed and the globals are created before the settings are read into them,
    // and all of this happens before the window is built.
    QtDesktop desktop;
    InstallDesktop(&desktop);
    InitGlobals();
    const auto globals = CurrentGlobals();
    ReadSettings(*globals);
    MainWindow model;
    auto view = std::make_unique<QtWindowView>(model);
    model.SetHandler(Control::按钮1, Event::Clicked,
                     [run = PrepareResolveCommand(model)](std::int32_t) { run(); });
    view->ShowCentred();
    // The password in the query string is expected to reach the resolver as its own field, which
    // the check on queries[0].pwd confirms.
    QTest::keyClicks(Child<QLineEdit>(*view, "编辑框1"), "https://pan.example.com/s/1abc?pwd=x7k2");

    QTest::mouseClick(Child<QPushButton>(*view, "按钮1"), Qt::LeftButton);

    const auto label = [&view](const char* name) { return Child<QLabel>(*view, name)->text(); };
    EXPECT_EQ(label("标签3"), QString::fromUtf8("文件 v2.iso"));
    EXPECT_EQ(label("标签6"), QString::fromUtf8("1.46 GB"));
    EXPECT_TRUE(label("标签11").startsWith(QString::fromUtf8("用时：")))
        << label("标签11").toStdString();
    // The text box content is turned back into GBK bytes to compare with the URL the resolver
    // returned.
    EXPECT_EQ(ToGbk(Child<QPlainTextEdit>(*view, "编辑框2")->toPlainText()),
              files.Url("/file/1573126144/f.iso?cd=1"));
    EXPECT_TRUE(Child<QPushButton>(*view, "按钮6")->isEnabled());
    const auto queries = resolver.Queries();
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].pwd, "x7k2");

    // Teardown runs in reverse order: the view goes before the globals are released and the
    // desktop is uninstalled.
    view.reset();
    ReleaseGlobals();
    InstallDesktop(nullptr);
    if (saved) {
        ::setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    // The error_code overload keeps a cleanup failure from throwing at the end of the test.
    std::error_code ignored;
    fs::remove_all(home, ignored);
}

}  // namespace
}  // namespace torvessa
