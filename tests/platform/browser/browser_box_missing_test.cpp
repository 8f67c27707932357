// The loader when the module is not installed beside the program: writes go nowhere, nothing
// crashes, and the engine is never mapped.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QWidget>

#include "platform/qt/browser_loader.h"

namespace torvessa {
namespace {

TEST(BrowserBoxWithoutModule, WritesAreIgnoredAndTheEngineStaysOut) {
    QWidget host;
    BrowserBoxLoader loader(&host);
    loader.Navigate(QStringLiteral("http://127.0.0.1:9/file.bin"));
    loader.Navigate(QString());
    EXPECT_FALSE(loader.IsLoaded());
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("libQt6WebEngine"));
    EXPECT_TRUE(host.children().isEmpty());
}

TEST(BrowserBoxWithoutModule, ALoaderWithoutHostDoesNothing) {
    BrowserBoxLoader loader(nullptr);
    loader.Navigate(QStringLiteral("http://127.0.0.1:9/"));
    EXPECT_FALSE(loader.IsLoaded());
}

}  // namespace
}  // namespace torvessa

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
