// The Qt desktop services: message boxes driven like a person would, the wait and its wake-ups,
// dispatching pending events, the clipboard and the default-browser filter.
#include "platform/qt/qt_desktop.h"

#include <sys/resource.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "text/gbk_literal.h"

namespace torvessa {
namespace {

// Returns the first visible QMessageBox among the top-level widgets, or null when none is showing.
QMessageBox* VisibleBox() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->isVisible()) return box;
    }
    return nullptr;
}

// Keeps processing events for up to 5 s until a box is visible. A null result means none appeared;
// qWaitFor's own result is discarded.
QMessageBox* WaitForBox() {
    QMessageBox* box = nullptr;
    (void)QTest::qWaitFor([&] { return (box = VisibleBox()) != nullptr; }, 5000);
    return box;
}

// Runs `drive` on the window's thread once a box is up, while the caller sits in MessageBox.
void WhenBoxShows(std::function<void(QMessageBox*)> drive) {
    // The zero-delay timer fires on the GUI thread once MessageBox starts its own event loop.
    // WaitForBox then keeps events flowing until the box is up.
    QTimer::singleShot(0, [drive] {
        QMessageBox* box = WaitForBox();
        if (box == nullptr) {
            ADD_FAILURE() << "no message box appeared";
            return;
        }
        drive(box);
    });
}

// Lets whatever start-up or an earlier test left queued run, so that a wait measures only itself.
void DrainPendingEvents() {
    // Several rounds, because running deferred deletes and posted events can post further events.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// RUSAGE_THREAD counts only the calling thread, adding user and system time; the microsecond parts
// are added before being scaled to seconds.
double CpuSecondsOfThisThread() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Each row pairs a flags value with the expected icon, button count and answer code. An empty
// title must come out as "信息：".
TEST(QtDesktopBox, AnswersTheButtonThatClosedItWithTheRightLook) {
    struct Case {
        int flags;
        const char* title;
        QMessageBox::StandardButton click;
        int answer;
        QMessageBox::Icon icon;
        int buttons;
    };
    const Case cases[] = {
        {4, "提示", QMessageBox::Yes, kBoxYes, QMessageBox::NoIcon, 2},
        {4, "提示", QMessageBox::No, kBoxNo, QMessageBox::NoIcon, 2},
        {36, "发现新版本", QMessageBox::Yes, kBoxYes, QMessageBox::Question, 2},
        {36, "发现新版本", QMessageBox::No, kBoxNo, QMessageBox::Question, 2},
        {64, "失败原因", QMessageBox::Ok, kBoxOk, QMessageBox::Information, 1},
        {64, "", QMessageBox::Ok, kBoxOk, QMessageBox::Information, 1},
    };
    QtDesktop desktop;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.title << " " << c.answer);
        // An empty title string is replaced by "信息：" in the expected value.
        const QString expectedTitle = QString::fromUtf8(*c.title ? c.title : "信息：");
        // The lambda captures by reference; that is sound here because it runs before MessageBox
        // returns within the same loop iteration.
        WhenBoxShows([&](QMessageBox* box) {
            EXPECT_EQ(box->windowTitle(), expectedTitle);
            // The CR LF pairs in the GBK text must arrive as plain newlines. Plain text format
            // keeps "<原因1>" from being read as markup.
            EXPECT_EQ(box->text(), QString::fromUtf8("获取失败\n\n<原因1>"));
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            EXPECT_EQ(box->icon(), c.icon);
            EXPECT_EQ(int(box->buttons().size()), c.buttons);
            EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
            box->button(c.click)->click();
        });
        EXPECT_EQ(desktop.MessageBox(Gbk("获取失败\r\n\r\n<原因1>"), c.flags, Gbk(c.title)),
                  c.answer);
    }
}

// Escape and close() must leave a Yes/No box open, and it must have no close button; only No ends
// it. A flag-64 box returns kBoxOk whether it is ended by Escape or by close().
TEST(QtDesktopBox, QuestionsCloseOnlyByYesOrNoWhileOkBoxesCloseAnyWay) {
    QtDesktop desktop;
    WhenBoxShows([](QMessageBox* box) {
        QTest::keyClick(box, Qt::Key_Escape);
        box->close();
        QTest::qWait(50);
        EXPECT_TRUE(box->isVisible()) << "a Yes/No box gave way to Escape or its close box";
        EXPECT_FALSE(box->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(desktop.MessageBox(Gbk("要下载吗？"), 36, Gbk("发现新版本")), kBoxNo);

    WhenBoxShows([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(desktop.MessageBox(Gbk("好"), 64, Gbk("提示")), kBoxOk);
    WhenBoxShows([](QMessageBox* box) { box->close(); });
    EXPECT_EQ(desktop.MessageBox(Gbk("好"), 64, Gbk("提示")), kBoxOk);
}

// Asked from a worker thread, the box must be non-modal and parentless. The main window keeps
// taking clicks while the worker stays blocked until Yes is clicked.
TEST(QtDesktopBox, WorkerBoxBlocksOnlyTheWorkerAndLeavesTheWindowUsable) {
    QtDesktop desktop;
    QPushButton window(QStringLiteral("main"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int clicks = 0;
    QObject::connect(&window, &QPushButton::clicked, [&] { ++clicks; });

    std::atomic<int> answer{-1};
    std::thread worker(
        [&] { answer = desktop.MessageBox(Gbk("有新版本"), 36, Gbk("发现新版本")); });
    QMessageBox* box = WaitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(box->parentWidget(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(box->icon(), QMessageBox::Question);

    // The window goes on working while the question is open, and the worker goes on waiting.
    QTest::mouseClick(&window, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    QTest::qWait(50);
    // After 50 ms of event processing the worker still has no answer, so it is waiting on the box
    // and not returning early.
    EXPECT_EQ(answer.load(), -1);

    box->button(QMessageBox::Yes)->click();
    worker.join();
    EXPECT_EQ(answer.load(), kBoxYes);
}

// With WA_QuitOnClose off, an open box does not count as a window that keeps the application
// running once the main window closes.
TEST(QtDesktopBox, ClosingTheMainWindowIsNotHeldUpByAnOpenWorkerBox) {
    QtDesktop desktop;
    QMessageBox* box = QtDesktop::CreateBox(Gbk("有新版本"), 36, Gbk("发现新版本"));
    EXPECT_FALSE(box->testAttribute(Qt::WA_QuitOnClose));
    delete box;
}

// A Wake from another thread after 100 ms must end a 10 s wait, allowing 10 ms of timer slack.
// Under 0.05 s of CPU time shows the thread blocked rather than polled.
TEST(QtDesktopWait, WakeFromAnotherThreadEndsTheWaitEarly) {
    QtDesktop desktop;
    DrainPendingEvents();
    QElapsedTimer clock;
    clock.start();
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        desktop.Wake();
    });
    const double cpuBefore = CpuSecondsOfThisThread();
    desktop.WaitForEvents(10000);
    const double cpu = CpuSecondsOfThisThread() - cpuBefore;
    waker.join();
    EXPECT_GE(clock.elapsed(), 90);
    EXPECT_LT(clock.elapsed(), 5000);
    // Blocked in the kernel, not spinning.
    EXPECT_LT(cpu, 0.05);
}

// A 300 ms wait must last its full time, within 10 ms of slack, without spinning. A Wake given
// before the next wait is kept and ends that wait almost at once.
TEST(QtDesktopWait, TimesOutWithoutPollingAndAnEarlierWakeReturnsAtOnce) {
    QtDesktop desktop;
    DrainPendingEvents();
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = CpuSecondsOfThisThread();
    desktop.WaitForEvents(300);
    const double cpu = CpuSecondsOfThisThread() - cpuBefore;
    EXPECT_GE(clock.elapsed(), 290);
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_LT(cpu, 0.05);

    desktop.Wake();
    clock.restart();
    desktop.WaitForEvents(5000);
    EXPECT_LT(clock.elapsed(), 1000);
}

// Parenting the timer to scope drops it if the test ends before it fires. The 80 ms timer ends the
// 10 s wait, and its slot runs inside WaitForEvents.
TEST(QtDesktopWait, AWindowEventEndsTheWaitAndIsDispatched) {
    QtDesktop desktop;
    DrainPendingEvents();
    bool fired = false;
    QObject scope;  // the timer goes when the test does
    QTimer::singleShot(80, &scope, [&] { fired = true; });
    QElapsedTimer clock;
    clock.start();
    desktop.WaitForEvents(10000);
    EXPECT_TRUE(fired);
    EXPECT_LT(clock.elapsed(), 5000);
}

// A wait on a worker thread must also be ended by Wake, not only a wait on the GUI thread.
TEST(QtDesktopWait, WorkerThreadsWaitOnTheWakeToo) {
    QtDesktop desktop;
    std::atomic<qint64> waited{-1};
    std::thread worker([&] {
        QElapsedTimer clock;
        clock.start();
        desktop.WaitForEvents(10000);
        waited = clock.elapsed();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    desktop.Wake();
    worker.join();
    EXPECT_GE(waited.load(), 90);
    EXPECT_LT(waited.load(), 5000);
}

// Only the already queued call runs; the 5 s timer must not be waited for. On a worker thread
// PumpMessages returns without running the GUI thread's queue again, so ran stays 1.
TEST(QtDesktopPump, DispatchesWhatIsPendingWithoutWaiting) {
    QtDesktop desktop;
    int ran = 0;
    QMetaObject::invokeMethod(
        &desktop, [&] { ++ran; }, Qt::QueuedConnection);
    QObject scope;
    QTimer::singleShot(5000, &scope, [&] { ran += 100; });  // not due: must not be waited for
    QElapsedTimer clock;
    clock.start();
    desktop.PumpMessages();
    EXPECT_EQ(ran, 1);
    EXPECT_LT(clock.elapsed(), 1000);

    // A worker's thread has nothing to dispatch and returns at once.
    std::thread worker([&] { desktop.PumpMessages(); });
    worker.join();
    EXPECT_EQ(ran, 1);
}

// Setting text must drop earlier formats such as HTML, and empty text must clear the clipboard.
// The worker's call is checked with qWaitFor, which keeps the GUI thread processing events while
// the text arrives.
TEST(QtDesktopClipboard, ReplacesEverythingWithTheText) {
    QtDesktop desktop;
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto* earlier = new QMimeData;
    earlier->setHtml(QStringLiteral("<b>old</b>"));
    earlier->setText(QStringLiteral("old"));
    clipboard->setMimeData(earlier);

    EXPECT_TRUE(desktop.SetClipboardText(Gbk("http://127.0.0.1/文件.zip")));
    EXPECT_EQ(clipboard->text(), QString::fromUtf8("http://127.0.0.1/文件.zip"));
    EXPECT_FALSE(clipboard->mimeData()->hasHtml());

    EXPECT_TRUE(desktop.SetClipboardText(""));
    EXPECT_EQ(clipboard->text(), QString());

    bool fromWorker = false;
    std::thread worker([&] { fromWorker = desktop.SetClipboardText("from a worker"); });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return clipboard->text() == QStringLiteral("from a worker"); }, 2000));
    worker.join();
    EXPECT_TRUE(fromWorker);
}

// Stands in for the default browser, so nothing is launched.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    // Every URL handed to Open, in call order; the test clears it before each case.
    QList<QUrl> opened;
  public slots:
    // Found by name through setUrlHandler, which is why it must be a slot.
    void Open(const QUrl& url) { opened.append(url); }
};

// Handlers are installed for all seven schemes, so a scheme let through by mistake lands in opened
// instead of starting a program. Scheme case does not matter, while a single slash, a leading
// space, an embedded CR LF, a missing host or an empty string are all refused.
TEST(QtDesktopBrowser, OpensOnlyWebAndFtpAddresses) {
    UrlCatcher catcher;
    for (const char* scheme : {"http", "https", "ftp", "file", "javascript", "mailto", "smb"}) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "Open");
    }
    struct Case {
        const char* address;
        bool opened;
    };
    const Case cases[] = {
        {"http://127.0.0.1/a?b=1#c", true},
        {"HTTPS://127.0.0.1/file.zip", true},
        {"Ftp://127.0.0.1/pub/x", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@127.0.0.1", false},
        {"smb://127.0.0.1/share", false},
        {"http:/127.0.0.1", false},
        {" http://127.0.0.1/", false},
        {"http://127.0.0.1/a\r\nb", false},
        {"http://", false},
        {"", false},
    };
    QtDesktop desktop;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        catcher.opened.clear();
        EXPECT_EQ(desktop.OpenInDefaultBrowser(c.address), c.opened);
        EXPECT_EQ(catcher.opened.size(), c.opened ? 1 : 0);
    }
    catcher.opened.clear();
    // A GBK address with Chinese path segments must be opened, and QUrl::path() then gives the
    // segments back as Unicode.
    EXPECT_TRUE(desktop.OpenInDefaultBrowser(Gbk("http://127.0.0.1/下载/文件.zip")));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0].path(), QString::fromUtf8("/下载/文件.zip"));
    // The handlers are removed so later tests in this process launch nothing through the catcher.
    for (const char* scheme : {"http", "https", "ftp", "file", "javascript", "mailto", "smb"}) {
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
}

}  // namespace
}  // namespace torvessa

#include "qt_desktop_test.moc"
