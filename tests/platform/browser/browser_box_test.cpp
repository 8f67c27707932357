// The browser box end to end: the module loaded through the loader into a hidden host, pages and
// downloads from a loopback server, files landing in a scratch download folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>

#include "loopback_server.h"
#include "platform/browser/web_engine_env.h"
#include "platform/qt/browser_loader.h"
#include "test_display.h"

namespace torvessa {
namespace {

// Generous: the first navigation starts the whole engine, which is slow on a loaded machine.
constexpr int kWaitMs = 15000;

bool EngineMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return false;
    return maps.readAll().contains("libQt6WebEngine");
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Bytes a text transfer would damage: zeros, CR/LF, high bytes.
QByteArray Payload(int size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random.bounded(256));
    bytes.replace(0, 4, QByteArray("\0\r\n\xff", 4));
    return bytes;
}

test::Answer Attachment(const QByteArray& name, const QByteArray& body) {
    return {"200 OK",
            "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; "
            "filename=\"" +
                name + "\"\r\n",
            body};
}

// Everything the box could pop up is a dialog; each one seen is noted and closed, so a fault
// shows as a failed check instead of a test that hangs on a modal box.
class DialogWatch {
  public:
    DialogWatch() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(widget);
                if (!dialog || !dialog->isVisible()) continue;
                seen_ << QString::fromLatin1(dialog->metaObject()->className()) +
                             QStringLiteral(": ") + dialog->windowTitle();
                dialog->reject();
            }
        });
        timer_.start();
    }
    const QStringList& Seen() const { return seen_; }

  private:
    QTimer timer_;
    QStringList seen_;
};

class BrowserBoxTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        host_ = new QWidget;
        host_->setFixedSize(32, 32);
        loader_ = new BrowserBoxLoader(host_);
        server_ = new test::LoopbackServer;
        watch_ = new DialogWatch;
    }
    static void TearDownTestSuite() {
        delete watch_;
        delete loader_;
        delete host_;
        delete server_;
    }

    static QString Downloads() {
        return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    }
    static QString InDownloads(const QString& name) { return QDir(Downloads()).filePath(name); }

    static ::testing::AssertionResult WaitForFile(const QString& path, const QByteArray& bytes) {
        if (QTest::qWaitFor([&] { return ReadAll(path) == bytes; }, kWaitMs)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << path.toStdString() << " never held the "
                                             << bytes.size() << " bytes; " << Situation();
    }

    // The progress window of the download saved under name, if one is open.
    static QWidget* DownloadWindowFor(const QString& name) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() != u"torvessaDownloadWindow") continue;
            auto* label = widget->findChild<QLabel*>(QStringLiteral("name"));
            if (label && label->text() == name) return widget;
        }
        return nullptr;
    }

    static bool Enabled(QWidget* window, const char* button) {
        auto* found = window->findChild<QPushButton*>(QString::fromLatin1(button));
        return found && found->isEnabled();
    }

    // For failure messages: what the folder holds and what the server was asked.
    static std::string Situation() {
        QStringList files;
        for (const QFileInfo& file : QDir(Downloads()).entryInfoList(QDir::Files | QDir::Hidden)) {
            files << QStringLiteral("%1 (%2 bytes)").arg(file.fileName()).arg(file.size());
        }
        return ("the folder holds: " + files.join(u", ") +
                "; requests: " + server_->Requests().join(u' '))
            .toStdString();
    }

    static QWidget* host_;
    static BrowserBoxLoader* loader_;
    static test::LoopbackServer* server_;
    static DialogWatch* watch_;
};

QWidget* BrowserBoxTest::host_ = nullptr;
BrowserBoxLoader* BrowserBoxTest::loader_ = nullptr;
test::LoopbackServer* BrowserBoxTest::server_ = nullptr;
DialogWatch* BrowserBoxTest::watch_ = nullptr;

// Must run first: once any test has written an address the engine is in for good.
TEST_F(BrowserBoxTest, EngineIsMappedOnlyOnceTheFirstAddressIsWritten) {
    if (loader_->IsLoaded()) GTEST_SKIP() << "the engine was already loaded by an earlier test";
    ASSERT_TRUE(server_->Listening());
    EXPECT_FALSE(EngineMapped());
    EXPECT_FALSE(loader_->IsLoaded());

    // The empty address is a write like any other: it loads the module and navigates.
    loader_->Navigate(QString());
    EXPECT_TRUE(loader_->IsLoaded());
    EXPECT_TRUE(EngineMapped());
    EXPECT_TRUE(server_->Requests().isEmpty());
}

TEST_F(BrowserBoxTest, EveryWriteOfAFileAddressSavesANewCopyBesideTheOthers) {
    const QByteArray body = Payload(300 * 1024, 7);
    server_->Set("/files/report", Attachment("report.tar.gz", body));
    const QString url = server_->Url(QStringLiteral("/files/report"));
    // A file of the user's that sits where the third copy would go by number.
    const QByteArray users = "the user's own file";
    ASSERT_TRUE(QDir().mkpath(Downloads()));
    {
        QFile own(InDownloads(QStringLiteral("report (2).tar.gz")));
        ASSERT_TRUE(own.open(QIODevice::NewOnly));
        own.write(users);
    }

    loader_->Navigate(url);
    ASSERT_TRUE(WaitForFile(InDownloads(QStringLiteral("report.tar.gz")), body));

    // The same address again: it navigates again and the first copy is left alone.
    loader_->Navigate(url);
    ASSERT_TRUE(WaitForFile(InDownloads(QStringLiteral("report (1).tar.gz")), body));
    EXPECT_EQ(ReadAll(InDownloads(QStringLiteral("report.tar.gz"))), body);

    loader_->Navigate(url);
    ASSERT_TRUE(WaitForFile(InDownloads(QStringLiteral("report (3).tar.gz")), body));
    EXPECT_EQ(ReadAll(InDownloads(QStringLiteral("report (2).tar.gz"))), users);
    EXPECT_EQ(ReadAll(InDownloads(QStringLiteral("report (1).tar.gz"))), body);
    EXPECT_EQ(server_->Count(QStringLiteral("/files/report")), 3);

    // Nothing else is left behind in the folder: no stray partial or placeholder files.
    QStringList names = QDir(Downloads()).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    EXPECT_EQ(names, (QStringList{"report (1).tar.gz", "report (2).tar.gz", "report (3).tar.gz",
                                  "report.tar.gz"}));
}

TEST_F(BrowserBoxTest, ADownloadShowsItsProgressWindowWithTheFolderOnceDone) {
    const QByteArray body = Payload(64 * 1024, 11);
    server_->Set("/files/notes", Attachment("notes.bin", body));
    loader_->Navigate(server_->Url(QStringLiteral("/files/notes")));
    ASSERT_TRUE(WaitForFile(InDownloads(QStringLiteral("notes.bin")), body));

    QWidget* window = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            window = DownloadWindowFor(QStringLiteral("notes.bin"));
            return window && Enabled(window, "openFolder");
        },
        kWaitMs))
        << Situation();
    EXPECT_TRUE(window->isVisible());
    auto* bar = window->findChild<QProgressBar*>(QStringLiteral("bar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_FALSE(Enabled(window, "cancel"));
    EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("bytes"))->text().contains(u'/'));

    // Closing the window is all it takes to be rid of it; the file stays.
    window->close();
    QTest::qWait(50);
    EXPECT_EQ(ReadAll(InDownloads(QStringLiteral("notes.bin"))), body);
}

TEST_F(BrowserBoxTest, ATransferThatBreaksOffIsReportedAndLeavesNoFinishedLookingFile) {
    test::Answer broken = Attachment("broken.bin", Payload(2000, 13));
    broken.length = 500000;
    server_->Set("/files/broken", broken);
    loader_->Navigate(server_->Url(QStringLiteral("/files/broken")));

    // The engine retries a broken transfer a few times; in the end the window says it failed
    // and the empty file that held the name is gone.
    QWidget* window = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            window = DownloadWindowFor(QStringLiteral("broken.bin"));
            return window && !Enabled(window, "cancel") &&
                   QDir(Downloads()).entryList({QStringLiteral("broken*")}, QDir::Files).isEmpty();
        },
        kWaitMs))
        << Situation();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(Enabled(window, "openFolder"));
    EXPECT_TRUE(
        window->findChild<QLabel*>(QStringLiteral("state"))->text().startsWith(u"下载失败"));
    // One window for the download, however often the engine retried it.
    int windows = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        windows += widget->objectName() == u"torvessaDownloadWindow" && widget->isVisible() &&
                   widget->findChild<QLabel*>(QStringLiteral("name"))->text() == u"broken.bin";
    }
    EXPECT_EQ(windows, 1);
    EXPECT_GE(server_->Count(QStringLiteral("/files/broken")), 1);
    window->close();
}

// Closing the window ends the process without the engine's word on running downloads: what is
// left must not look like a finished file.
TEST_F(BrowserBoxTest, ADownloadCutShortByTheProgramsEndLeavesNoFinishedLookingFile) {
    test::Answer held = Attachment("held.bin", Payload(4000, 17));
    held.length = 1 << 20;
    held.hold = true;
    server_->Set("/files/held", held);
    loader_->Navigate(server_->Url(QStringLiteral("/files/held")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFileInfo(InDownloads(QStringLiteral("held.bin.download"))).size() == 4000; },
        kWaitMs))
        << Situation();
    ASSERT_TRUE(QFileInfo::exists(InDownloads(QStringLiteral("held.bin"))));  // the name's claim

    loader_->AbandonDownloads();
    EXPECT_FALSE(QFileInfo::exists(InDownloads(QStringLiteral("held.bin")))) << Situation();
    EXPECT_EQ(QFileInfo(InDownloads(QStringLiteral("held.bin.download"))).size(), 4000);

    QWidget* window = DownloadWindowFor(QStringLiteral("held.bin"));
    ASSERT_NE(window, nullptr);
    window->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    window->close();
}

TEST_F(BrowserBoxTest, WithNowhereToSaveTheDownloadIsStoppedAndTheWindowSaysWhy) {
    // A file where the download folder should be: nothing can be created in it.
    const QString folder = Downloads();
    const QString aside = folder + QStringLiteral(".aside");
    ASSERT_TRUE(QDir().rename(folder, aside));
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::NewOnly));
    }
    server_->Set("/files/nowhere", Attachment("nowhere.bin", Payload(1000, 17)));
    loader_->Navigate(server_->Url(QStringLiteral("/files/nowhere")));

    QWidget* window = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            window = DownloadWindowFor(QStringLiteral("nowhere.bin"));
            return window && !Enabled(window, "cancel");
        },
        kWaitMs);
    const QString state =
        window ? window->findChild<QLabel*>(QStringLiteral("state"))->text() : QString();
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().rename(aside, folder));

    ASSERT_TRUE(shown) << Situation();
    EXPECT_TRUE(state.startsWith(u"无法在")) << state.toStdString();
    EXPECT_FALSE(Enabled(window, "openFolder"));
    window->close();
}

TEST_F(BrowserBoxTest, PagesGetNoDialogsAndEveryQuestionIsAnsweredNo) {
    server_->Set("/ask", {"200 OK", "Content-Type: text/html\r\n",
                          "<html><body><script>"
                          "alert('a'); var c = confirm('b'); var p = prompt('c', 'd');"
                          "location.href = '/asked?c=' + c + '&p=' + p;"
                          "</script></body></html>"});
    server_->Set("/asked", {"200 OK", "Content-Type: text/html\r\n", "<html></html>"});
    loader_->Navigate(server_->Url(QStringLiteral("/ask")));
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return server_->Count(QStringLiteral("/asked?c=false&p=null")); }, kWaitMs))
        << server_->Requests().join(u' ').toStdString();

    // A server that wants a password gets none: the request is cancelled and the page shows
    // what came with the refusal, which here reports back.
    server_->Set("/locked", {"401 Unauthorized",
                             "WWW-Authenticate: Basic realm=\"box\"\r\nContent-Type: text/html\r\n",
                             "<html><body><script>location.href = '/refused';</script></body>"
                             "</html>"});
    server_->Set("/refused", {"200 OK", "Content-Type: text/html\r\n", "<html></html>"});
    loader_->Navigate(server_->Url(QStringLiteral("/locked")));
    EXPECT_TRUE(
        QTest::qWaitFor([] { return server_->Count(QStringLiteral("/refused")) > 0; }, kWaitMs))
        << server_->Requests().join(u' ').toStdString();

    EXPECT_TRUE(watch_->Seen().isEmpty()) << watch_->Seen().join(u", ").toStdString();
}

TEST_F(BrowserBoxTest, LocalFilesAndScriptAddressesAreNotFollowed) {
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    // An archive: followed, the engine would hand it over as a download, copying it out.
    const QString secret = local.filePath(QStringLiteral("secret.zip"));
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Payload(4096, 3));
    }
    const QStringList addresses = {
        QUrl::fromLocalFile(secret).toString(),
        secret,
        QStringLiteral("javascript:location.href='%1'")
            .arg(server_->Url(QStringLiteral("/from-script"))),
    };
    for (const QString& address : addresses) {
        loader_->Navigate(address);
        // Each gets time to go wrong before the next write would cut it short; nothing that
        // could be waited for happens when it goes right.
        QTest::qWait(1500);
    }

    const QByteArray body = Payload(1024, 5);
    server_->Set("/files/marker", Attachment("marker.bin", body));
    loader_->Navigate(server_->Url(QStringLiteral("/files/marker")));
    ASSERT_TRUE(WaitForFile(InDownloads(QStringLiteral("marker.bin")), body));
    EXPECT_FALSE(QFile::exists(InDownloads(QStringLiteral("secret.zip"))));
    EXPECT_EQ(server_->Count(QStringLiteral("/from-script")), 0);
}

}  // namespace
}  // namespace torvessa

int main(int argc, char** argv) {
    torvessa::test::TestDisplay display(argc, argv);
    if (!display.Ready()) return 2;
    ::testing::InitGoogleTest(&argc, argv);
    // A scratch home: the download folder and anything the engine writes stay inside it.
    QTemporaryDir home;
    if (!home.isValid()) return 2;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral(".local/share"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral(".cache"))));
    torvessa::PrepareWebEngineEnvironment();
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
