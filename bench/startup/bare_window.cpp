// The start-up baseline: the same window and controls written directly against Qt, with no model,
// no code-page layer and no program logic; reports its first frame like the program's probe.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "bench/startup/shown_probe.h"

namespace {

// Selects which widget main builds for a row. The switch there has a case for each of the seven
// values, so a widget is always set.
enum Kind { kLabel, kButton, kLine, kText, kWrapText, kPicture, kHost };

// Geometry is in pixels within the window. The text is UTF-8, and for a picture it is a resource
// path. The defaults give a shown, enabled, left-aligned widget with opaque black text (alpha
// 0xff) and the window's font, since 0 pixels means no font of its own.
struct Row {
    Kind kind;
    int x, y, w, h;
    const char* text;
    bool visible = true;
    bool enabled = true;
    bool centred = false;
    QRgb colour = 0xff000000;
    int fontPixels = 0;
};

// The rows are filled in member order: kind, x, y, w, h, text, then any of visible, enabled,
// centred, colour and fontPixels. Omitted members keep their defaults. Rows placed beyond the
// fixed 576 by 280 window, such as the one at x 600, are still created and fall outside the
// visible area.
const Row kRows[] = {
    {kLabel, 8, 8, 88, 24, "网盘地址：", true, true, true},
    {kLine, 96, 8, 384, 24, "https://pan.example.com/s/1Kq7vXp2mT9wLbN3cRdE8A"},
    {kButton, 496, 8, 80, 24, "获取真实地址"},
    {kButton, 144, 32, 80, 24, "复制地址", true, false},
    {kButton, 240, 32, 80, 24, "启动迅雷下载", true, false},
    {kButton, 336, 32, 80, 24, "HTTP下载", true, false},
    {kLabel, 496, 32, 80, 24, "", true, true, true},
    {kWrapText, 0, 56, 576, 104, "", true, false},
    {kLabel, 0, 160, 48, 24, "文件名："},
    {kLabel, 48, 160, 232, 24, "", true, true, true},
    {kLabel, 368, 160, 64, 24, "文件大小："},
    {kLabel, 440, 160, 144, 24, ""},
    {kLabel, 0, 192, 56, 24, "当前版本："},
    {kLabel, 56, 192, 80, 24, "v15.10.20", true, true, true, 0xffff0000},
    {kLabel, 136, 192, 192, 24, "支持以下网盘获取", true, true, true, 0xffff00ff},
    {kButton, 136, 192, 200, 24, "有新版本，点击我去下载！！", false},
    {kLabel, 336, 192, 240, 24, "", true, true, true, 0xffff0000},
    {kPicture, 0, 216, 576, 32, ":/torvessa/banner1.jpg"},
    {kPicture, 0, 248, 576, 32, ":/torvessa/banner2.jpg"},
    {kLabel, 0, 0, 8, 24, "请下载新版本使用！！！", false, true, true, 0xffff0000, 48},
    {kLabel, 592, 32, 80, 24, "", true, true, true},
    {kLabel, 304, 368, 56, 24, "", true, true, true},
    {kLine, 488, 328, 80, 20, "0"},
    {kText, 600, 248, 416, 96, ""},
    {kButton, 472, 360, 80, 40, "播放音乐"},
    {kHost, 944, 144, 32, 32, ""},
};

// Puts the three CJK families ahead of the base font's own families, so Qt tries them first and
// falls back to the base list. Only the pixel size changes beyond that.
QFont ChineseFont(const QFont& base, int pixels) {
    QFont font = base;
    QStringList families{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
                         QStringLiteral("WenQuanYi Zen Hei")};
    families.append(base.families());
    font.setFamilies(families);
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    torvessa::bench::ReportWhenShown();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Torvessa"));
    window.setWindowIcon(QIcon(QStringLiteral(":/torvessa/icon48.png")));
    // CustomizeWindowHint drops Qt's default decorations. Only the listed title, system menu and
    // close button remain, so there are no minimise or maximise buttons.
    window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    window.setFixedSize(576, 280);
    window.setFont(ChineseFont(window.font(), 12));

    for (const Row& row : kRows) {
        QWidget* widget = nullptr;
        const QString text = QString::fromUtf8(row.text);
        switch (row.kind) {
            case kLabel: {
                auto* label = new QLabel(text, &window);
                // Plain text keeps Qt from reading any label text as rich text.
                label->setTextFormat(Qt::PlainText);
                label->setAlignment(Qt::AlignVCenter |
                                    (row.centred ? Qt::AlignHCenter : Qt::AlignLeft));
                QPalette palette = label->palette();
                palette.setColor(QPalette::WindowText, QColor::fromRgba(row.colour));
                label->setPalette(palette);
                // Without auto-fill the label would not paint its own palette background.
                label->setAutoFillBackground(true);
                if (row.fontPixels > 0) label->setFont(ChineseFont(window.font(), row.fontPixels));
                widget = label;
                break;
            }
            case kButton:
                widget = new QPushButton(text, &window);
                break;
            case kLine:
                widget = new QLineEdit(text, &window);
                break;
            case kText:
            case kWrapText: {
                auto* edit = new QPlainTextEdit(text, &window);
                if (row.kind == kText) {
                    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
                    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                } else {
                    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                }
                widget = edit;
                break;
            }
            case kPicture: {
                auto* picture = new QLabel(&window);
                // Scaling ignores the aspect ratio so the image fills exactly w by h. A resource
                // that fails to load gives a null pixmap, and the label shows nothing.
                picture->setPixmap(QPixmap(text).scaled(row.w, row.h, Qt::IgnoreAspectRatio,
                                                        Qt::SmoothTransformation));
                widget = picture;
                break;
            }
            case kHost:
                widget = new QWidget(&window);
                widget->setFocusPolicy(Qt::StrongFocus);
                break;
        }
        widget->setGeometry(row.x, row.y, row.w, row.h);
        widget->setVisible(row.visible);
        widget->setEnabled(row.enabled);
    }
    // Three timers owned by the window are created and never started here.
    for (int i = 0; i < 3; ++i) new QTimer(&window);

    // Moves a rectangle the size of the window so that its centre sits at the centre of the
    // screen's available area. Setting the geometry on a top-level widget places its client area
    // there.
    QRect client(QPoint(0, 0), window.size());
    client.moveCenter(window.screen()->availableGeometry().center());
    window.setGeometry(client);
    window.show();
    return app.exec();
}
