// The window's pictures at the screen's scale: run with the other Qt tests at scale 1, and on its
// own under QT_SCALE_FACTOR=2, where a picture drawn for scale 1 shows blurred beside sharp text.
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/qt/window_view.h"

namespace torvessa {
namespace {

TEST(ScaledWindow, BannersAndIconCarryTheScreensDevicePixels) {
    MainWindow model;
    QtWindowView view(model);
    view.ShowCentred();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const qreal ratio = view.screen()->devicePixelRatio();
    // The run at scale 2 proves nothing if the scale did not reach the screen.
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    ASSERT_EQ(ratio, scale.isEmpty() ? 1.0 : scale.toDouble());

    for (const char* name : {"图片框1", "图片框2"}) {
        SCOPED_TRACE(name);
        const auto* picture = view.findChild<QLabel*>(QString::fromUtf8(name));
        ASSERT_NE(picture, nullptr);
        const QPixmap pixmap = picture->pixmap();
        EXPECT_EQ(pixmap.devicePixelRatio(), ratio);
        EXPECT_EQ(pixmap.size(), picture->size() * ratio);
    }
    const QPixmap icon = view.windowIcon().pixmap(QSize(48, 48), ratio);
    EXPECT_EQ(icon.size(), QSize(48, 48) * ratio);
    EXPECT_EQ(icon.devicePixelRatio(), ratio);
}

}  // namespace
}  // namespace torvessa
