// Paints the program's own pictures (two banners, the window icon as PNG and SVG) into a folder.
// Run by hand to regenerate assets/; the program embeds the committed files.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

// The icon's cloud with a downward arrow, drawn on a 48-unit grid so that the PNG and the SVG
// are the same picture.
constexpr const char* kCloudPath =
    "M14 33 C8 33 6 28 9 24 C9 19 14 17 18 19 C20 13 29 12 32 18 C37 17 41 21 40 26 "
    "C43 28 42 33 37 33 Z";

// Follows kCloudPath command by command, so the PNG and the SVG show the same cloud. A change to
// one must be repeated in the other.
QPainterPath CloudPath() {
    QPainterPath path;
    path.moveTo(14, 33);
    path.cubicTo(8, 33, 6, 28, 9, 24);
    path.cubicTo(9, 19, 14, 17, 18, 19);
    path.cubicTo(20, 13, 29, 12, 32, 18);
    path.cubicTo(37, 17, 41, 21, 40, 26);
    path.cubicTo(43, 28, 42, 33, 37, 33);
    path.closeSubpath();
    return path;
}

// Uses the same points as the arrow path written into IconSvg: a shaft from x 22 to 28 and a head
// from x 18 to 32 ending at (25,37).
QPainterPath ArrowPath() {
    QPainterPath path;
    path.moveTo(22, 21);
    path.lineTo(28, 21);
    path.lineTo(28, 29);
    path.lineTo(32, 29);
    path.lineTo(25, 37);
    path.lineTo(18, 29);
    path.lineTo(22, 29);
    path.closeSubpath();
    return path;
}

// Draws on the 48-unit grid, with scale mapping it to the target size. save/restore hands the
// caller back its transform, pen and brush. The order matters: the background first, then the
// cloud, then the arrow on top of the cloud.
void PaintIcon(QPainter& p, double scale) {
    p.save();
    p.scale(scale, scale);
    // The vertical gradient uses the same two colours as the SVG's stops.
    QLinearGradient background(0, 0, 0, 48);
    background.setColorAt(0, QColor(0x2b, 0x7c, 0xd9));
    background.setColorAt(1, QColor(0x12, 0x4a, 0x9c));
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    p.drawRoundedRect(QRectF(2, 2, 44, 44), 9, 9);
    p.setBrush(Qt::white);
    p.drawPath(CloudPath());
    p.setBrush(QColor(0xf2, 0x8c, 0x28));
    p.drawPath(ArrowPath());
    p.restore();
}

QImage Icon() {
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    // The premultiplied image is cleared to transparent, so the corners outside the rounded
    // rectangle stay see-through.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    PaintIcon(p, 1.0);
    return image;
}

// kCloudPath is substituted for %1; the arrow's path is written out literally.
QString IconSvg() {
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\" "
               "viewBox=\"0 0 48 48\">\n"
               "  <defs><linearGradient id=\"bg\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
               "<stop offset=\"0\" stop-color=\"#2b7cd9\"/><stop offset=\"1\" "
               "stop-color=\"#124a9c\"/></linearGradient></defs>\n"
               "  <rect x=\"2\" y=\"2\" width=\"44\" height=\"44\" rx=\"9\" fill=\"url(#bg)\"/>\n"
               "  <path d=\"%1\" fill=\"#ffffff\"/>\n"
               "  <path d=\"M22 21 L28 21 L28 29 L32 29 L25 37 L18 29 L22 29 Z\" "
               "fill=\"#f28c28\"/>\n"
               "</svg>\n")
        .arg(QString::fromLatin1(kCloudPath));
}

QFont BannerFont(int pixels, bool bold) {
    QFont font;
    // Families are tried in this order, so glyphs missing from one font can come from the next.
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
                      QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// A blue strip: the icon at the left, the program's name and what it does.
QImage FirstBanner() {
    // RGB32 has no alpha, and fillRect below covers every pixel.
    QImage image(625, 34, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient background(0, 0, 625, 0);
    background.setColorAt(0, QColor(0x12, 0x4a, 0x9c));
    background.setColorAt(0.6, QColor(0x2b, 0x7c, 0xd9));
    background.setColorAt(1, QColor(0x3f, 0xb8, 0xc9));
    p.fillRect(image.rect(), background);
    // Soft diagonal stripes for texture.
    p.setPen(QPen(QColor(255, 255, 255, 22), 6));
    // Each stripe runs from y 40 up to y -6, beyond both edges. With x from -40 to 660, the
    // slanted stripes reach both ends of the 625-pixel strip.
    for (int x = -40; x < 660; x += 22) p.drawLine(x, 40, x + 34, -6);
    // translate(4,1) plus the 32/48 scale puts the icon in a 32x32 box, centred in the 34-pixel
    // height. resetTransform then returns the text to image coordinates.
    p.translate(4, 1);
    PaintIcon(p, 32.0 / 48.0);
    p.resetTransform();
    p.setPen(Qt::white);
    p.setFont(BannerFont(18, true));
    p.drawText(QRect(44, 0, 150, 34), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Torvessa"));
    p.setFont(BannerFont(14, false));
    // The tagline is right-aligned in x 160..610, ending 15 pixels before the right edge.
    p.drawText(QRect(160, 0, 450, 34), Qt::AlignVCenter | Qt::AlignRight,
               QString::fromUtf8("粘贴分享链接，一键取得真实下载地址"));
    return image;
}

// A warm strip with chevrons pointing down and the three ways to fetch a file.
QImage SecondBanner() {
    QImage image(677, 35, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient background(0, 0, 677, 0);
    background.setColorAt(0, QColor(0xf2, 0x8c, 0x28));
    background.setColorAt(1, QColor(0xe0, 0x4f, 0x3a));
    p.fillRect(image.rect(), background);
    p.setPen(QPen(QColor(255, 255, 255, 60), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Chevrons sit every 40 pixels at x 14, 54, 94, 574, 614 and 654. The skip below leaves the
    // middle free for the centred text.
    for (int x = 14; x < 677; x += 40) {
        if (x > 120 && x < 560) continue;
        p.drawPolyline(QPolygonF({QPointF(x - 8, 12), QPointF(x, 20), QPointF(x + 8, 12)}));
        p.drawPolyline(QPolygonF({QPointF(x - 8, 18), QPointF(x, 26), QPointF(x + 8, 18)}));
    }
    p.setPen(Qt::white);
    p.setFont(BannerFont(15, true));
    p.drawText(image.rect(), Qt::AlignCenter,
               QString::fromUtf8("复制地址  ·  交给下载工具  ·  直接下载"));
    return image;
}

// A quality of -1 keeps the format's default. A failure is reported on stderr and returned, not
// thrown.
bool Save(const QImage& image, const QString& path, const char* format, int quality = -1) {
    if (image.save(path, format, quality)) return true;
    std::fprintf(stderr, "make_artwork: cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Painting needs fonts but no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_artwork OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.exists() && !QDir().mkpath(out.path())) return 1;
    bool ok = Save(FirstBanner(), out.filePath(QStringLiteral("banner1.jpg")), "JPG", 90);
    // ok comes after the call, so each later file is still written after an earlier failure.
    ok = Save(SecondBanner(), out.filePath(QStringLiteral("banner2.jpg")), "JPG", 90) && ok;
    ok = Save(Icon(), out.filePath(QStringLiteral("icon48.png")), "PNG") && ok;
    QFile svg(out.filePath(QStringLiteral("torvessa.svg")));
    // Truncate drops any longer previous content of the file.
    if (svg.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        svg.write(IconSvg().toUtf8());
    } else {
        ok = false;
    }
    // The result is 1 when any of the four files failed; 2 was returned earlier for a wrong
    // argument count.
    return ok ? 0 : 1;
}
