// The window on a real X server: shown centred, drawn with its fonts, colours and pictures, and
// kept as a screenshot (path in argv or TORVESSA_SCREENSHOT) for people to look at.
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/qt/window_view.h"

namespace torvessa {
namespace {

// Whether any pixel inside the rectangle is close to the colour.
bool HasColourNear(const QImage& image, const QRect& rect, QColor colour) {
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 60 &&
                std::abs(c.green() - colour.green()) < 60 &&
                std::abs(c.blue() - colour.blue()) < 60) {
                return true;
            }
        }
    }
    return false;
}

TEST(RealWindow, ShowsCentredWithEveryVisibleControlDrawn) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    MainWindow model;
    QtWindowView view(model);
    view.ShowCentred();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::qWait(300);

    QScreen* screen = view.screen();
    const QRect client(view.mapToGlobal(QPoint(0, 0)), view.size());
    EXPECT_EQ(client.size(), QSize(576, 280));
    EXPECT_LE((client.center() - screen->availableGeometry().center()).manhattanLength(), 2);

    // What the X server shows, not what Qt thinks it painted.
    const QImage shot =
        screen->grabWindow(0, client.x(), client.y(), client.width(), client.height()).toImage();
    ASSERT_EQ(shot.size(), QSize(576, 280));
    const QString path = qEnvironmentVariable("TORVESSA_SCREENSHOT");
    if (!path.isEmpty()) {
        EXPECT_TRUE(shot.save(path, "PNG")) << path.toStdString();
    }

    // Red version number, magenta hint, the blue and the orange banner, black label text.
    EXPECT_TRUE(HasColourNear(shot, QRect(56, 192, 80, 24), QColor(255, 0, 0)));
    EXPECT_TRUE(HasColourNear(shot, QRect(136, 192, 192, 24), QColor(255, 0, 255)));
    EXPECT_TRUE(HasColourNear(shot, QRect(0, 216, 576, 32), QColor(0x2b, 0x7c, 0xd9)));
    EXPECT_TRUE(HasColourNear(shot, QRect(0, 248, 576, 32), QColor(0xf2, 0x8c, 0x28)));
    EXPECT_TRUE(HasColourNear(shot, QRect(8, 8, 88, 24), QColor(0, 0, 0)));
    // The white address box, right of the sample link.
    EXPECT_EQ(shot.pixelColor(474, 16), QColor(Qt::white));
}

}  // namespace
}  // namespace torvessa
