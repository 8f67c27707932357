// Start-up and shut-down on Qt: closing the window ends the process at once, even while a handler
// waits in a nested dispatch and a worker still holds the global state.
#include "platform/qt/qt_program_host.h"

#include <QAbstractButton>
#include <QTimer>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/qt/qt_desktop.h"
#include "platform/qt/window_view.h"

namespace torvessa {
namespace {

void CloseWhileAHandlerWaitsAndAWorkerRuns() {
    MainWindow model;
    QtDesktop desktop;
    QtProgramHost host;
    auto resolve = [&desktop] {
        std::thread([globals = CurrentGlobals()] {
            std::this_thread::sleep_for(std::chrono::hours(1));
        }).detach();
        // Stands in for a request that never answers.
        for (;;) desktop.WaitForEvents(60000);
    };
    QTimer::singleShot(100, [&host] {
        static_cast<QAbstractButton*>(host.View()->WidgetOf(Control::按钮1))->click();
    });
    QTimer::singleShot(300, [&host] { host.View()->close(); });
    QTimer::singleShot(5000, [] { std::_Exit(3); });  // the close did not end it
    RunProgram(host, model, resolve);
    std::_Exit(4);  // the loop returned instead of the process ending at the close
}

TEST(ProgramHostDeathTest, ClosingTheWindowEndsTheProcessAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CloseWhileAHandlerWaitsAndAWorkerRuns(), testing::ExitedWithCode(0), "");
}

TEST(ProgramHost, ShowsTheWindowAndStartsTheFirstTimer) {
    MainWindow model;
    InstallWindowHandlers(model, {});
    QtProgramHost host;
    host.ShowWindow(model);
    ASSERT_NE(host.View(), nullptr);
    EXPECT_TRUE(host.View()->isVisible());
    // The window-created handler ran: 时钟1 runs with 1200 ms.
    QTimer* first = host.View()->TimerOf(Control::时钟1);
    EXPECT_TRUE(first->isActive());
    EXPECT_EQ(first->interval(), 1200);
    EXPECT_EQ(model.ReadInt(Control::时钟1, Property::Period), 1200);
}

}  // namespace
}  // namespace torvessa
