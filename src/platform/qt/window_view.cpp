// Widgets for the model's controls, the model's events out of them, and the model's writes into
// them, on the window's thread whichever thread wrote.
#include "platform/qt/window_view.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include "platform/qt/browser_loader.h"
#include "platform/qt/clipboard_handover.h"
#include "platform/qt/gbk_qstring.h"
#include "platform/qt/virtual_keys.h"

namespace torvessa {
namespace {

// The program's own pictures in the embedded resources, and the picture box each banner fills.
struct Banner {
    Control box;
    const char* path;
};
constexpr Banner kBanners[] = {{Control::图片框1, ":/torvessa/banner1.jpg"},
                               {Control::图片框2, ":/torvessa/banner2.jpg"}};
constexpr const char* kVectorIcon = ":/torvessa/torvessa.svg";
constexpr const char* kRasterIcon = ":/torvessa/icon48.png";

// The layout was drawn for a 12-pixel default font; larger ones overflow the 80-pixel buttons.
constexpr int kDefaultFontPixels = 12;

QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QFont ChineseFont(const QFont& base, int pixels) {
    QFont font = base;
    // Han characters take the Simplified-Chinese forms when such a font is installed.
    QStringList families{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
                         QStringLiteral("WenQuanYi Zen Hei")};
    families.append(base.families());
    font.setFamilies(families);
    font.setPixelSize(pixels);
    font.setWeight(QFont::Normal);
    return font;
}

// Labels draw one line: line breaks in a caption show as spaces.
QString OneLine(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// Multi-line boxes hold CR LF line ends inside the program, as the boxes they stand for did.
QString ToWidgetLines(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

QString ToProgramLines(QString text) {
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

// Drawn from the SVG, the icon stays sharp at any scale; the 48-pixel PNG stands in where Qt's
// SVG icon engine is not installed.
QIcon WindowIcon() {
    const QIcon vector(QString::fromLatin1(kVectorIcon));
    return vector.isNull() ? QIcon(QString::fromLatin1(kRasterIcon)) : vector;
}

void PaintWhiteBox(QWidget* edit) {
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Active, QPalette::Base, Qt::white);
    palette.setColor(QPalette::Inactive, QPalette::Base, Qt::white);
    palette.setColor(QPalette::Active, QPalette::Text, Qt::black);
    palette.setColor(QPalette::Inactive, QPalette::Text, Qt::black);
    edit->setPalette(palette);
}

}  // namespace

QtWindowView::QtWindowView(MainWindow& model) : QWidget(nullptr), model_(model) {
    setWindowTitle(Utf8(kWindowTitle));
    setWindowIcon(WindowIcon());
    // A close box and a system menu, never a minimise or maximise box; the size cannot change.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    setFont(ChineseFont(font(), kDefaultFontPixels));
    Build();
    model_.SetView(this);
    // Whatever the model holds now, including writes made before the view existed. An address is
    // left out: it is a navigation, made when it is written, and the web engine loads only then.
    for (const ControlSpec& row : ControlTable()) {
        for (const Property property : PropertiesOf(row.kind)) {
            if (property == Property::Address) continue;
            Apply(row.id, property, model_.ReadProperty(row.id, property));
        }
    }
}

QtWindowView::~QtWindowView() { model_.SetView(nullptr); }

void QtWindowView::Build() {
    for (const ControlSpec& row : ControlTable()) {
        const auto index = static_cast<std::size_t>(row.id);
        if (row.kind == ControlKind::Timer) {
            timers_[index] = MakeTimer(row);
            continue;
        }
        QWidget* widget = MakeWidget(row);
        widget->setObjectName(Utf8(row.name));
        widget->setGeometry(row.left, row.top, row.width, row.height);
        widget->setFocusPolicy(row.focusable ? Qt::StrongFocus : Qt::NoFocus);
        widget->setVisible(row.visible);
        if (row.disabled) widget->setEnabled(false);
        widgets_[index] = widget;
    }
    PaintPictures();
    KeepStacking(Control::按钮5);
}

QWidget* QtWindowView::MakeWidget(const ControlSpec& row) {
    switch (row.kind) {
        case ControlKind::Label:
            return MakeLabel(row);
        case ControlKind::Button:
            return MakeButton(row);
        case ControlKind::EditBox:
            return row.multiline ? MakeMultiLineBox(row) : MakeLineBox(row);
        case ControlKind::PictureBox:
            return MakePictureBox();
        case ControlKind::BrowserBox:
            return MakeBrowserBox();
        case ControlKind::Timer:
            break;
    }
    return nullptr;
}

QTimer* QtWindowView::MakeTimer(const ControlSpec& row) {
    auto* timer = new QTimer(this);
    timer->setObjectName(Utf8(row.name));
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, c = row.id] { model_.Deliver(c, Event::Tick); });
    return timer;
}

QWidget* QtWindowView::MakeLabel(const ControlSpec& row) {
    auto* label = new QLabel(this);
    // Captions come from web answers too: never read them as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignVCenter |
                        (row.align == Align::Center ? Qt::AlignHCenter : Qt::AlignLeft));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(row.color.r, row.color.g, row.color.b));
    label->setPalette(palette);
    // Opaque like the window's background, so a label covers what lies beneath it.
    label->setAutoFillBackground(true);
    if (row.fontPixels > 0) label->setFont(ChineseFont(font(), row.fontPixels));
    return label;
}

QWidget* QtWindowView::MakeButton(const ControlSpec& row) {
    auto* button = new QPushButton(this);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this,
            [this, c = row.id] { model_.Deliver(c, Event::Clicked); });
    return button;
}

QWidget* QtWindowView::MakeLineBox(const ControlSpec& row) {
    auto* edit = new QLineEdit(this);
    // textEdited fires for typing and pasting only, never for the program's writes.
    connect(edit, &QLineEdit::textEdited, this,
            [this, c = row.id](const QString& text) { model_.UserEdited(c, ToGbk(text)); });
    PaintWhiteBox(edit);
    edit->installEventFilter(this);
    return edit;
}

QWidget* QtWindowView::MakeMultiLineBox(const ControlSpec& row) {
    auto* edit = new QPlainTextEdit(this);
    edit->setTabChangesFocus(true);
    if (row.scrollBars) {
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    } else {
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    connect(edit, &QPlainTextEdit::textChanged, this, [this, c = row.id, edit] {
        if (applyingContent_) return;
        model_.UserEdited(c, ToGbk(ToProgramLines(edit->toPlainText())));
    });
    PaintWhiteBox(edit);
    edit->installEventFilter(this);
    return edit;
}

QWidget* QtWindowView::MakePictureBox() {
    auto* picture = new QLabel(this);
    picture->setFrameShape(QFrame::NoFrame);
    return picture;
}

QWidget* QtWindowView::MakeBrowserBox() {
    auto* host = new QWidget(this);
    browser_ = std::make_unique<BrowserBoxLoader>(host);
    return host;
}

// The banners are scaled once to the device pixels they cover: a picture scaled to the layout's
// pixels and then stretched by the screen's scale looks blurred beside the sharp text.
void QtWindowView::PaintPictures() {
    const qreal ratio = devicePixelRatioF();
    if (ratio == picturesRatio_) return;
    picturesRatio_ = ratio;
    for (const Banner& banner : kBanners) {
        auto* picture = qobject_cast<QLabel*>(WidgetOf(banner.box));
        if (picture == nullptr) continue;
        QPixmap pixmap =
            QPixmap(QString::fromLatin1(banner.path))
                .scaled(picture->size() * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        pixmap.setDevicePixelRatio(ratio);
        picture->setPixmap(pixmap);
    }
}

QWidget* QtWindowView::WidgetOf(Control control) const {
    return widgets_[static_cast<std::size_t>(control)];
}

QTimer* QtWindowView::TimerOf(Control control) const {
    return timers_[static_cast<std::size_t>(control)];
}

void QtWindowView::ShowCentred() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        // The client area is centred; a frame the window manager adds later grows around it.
        QRect client(QPoint(0, 0), size());
        client.moveCenter(screen->availableGeometry().center());
        setGeometry(client);
    }
    show();
}

void QtWindowView::PrepareToEnd() {
    for (QTimer* timer : timers_) {
        if (timer) timer->stop();
    }
    hide();
    if (browser_) browser_->AbandonDownloads();
    // Bounded, so that closing stays prompt when a manager does not answer.
    HandClipboardToManager(std::chrono::milliseconds(500));
}

void QtWindowView::Notify(Control control, Property property, const PropertyValue& written) {
    if (QThread::currentThread() == thread()) {
        Apply(control, property, written);
        return;
    }
    // Addresses navigate once per write and periods apply in the order written; everything else
    // shows what the model holds by the time the window's thread gets to it.
    QMetaObject::invokeMethod(
        this,
        [this, control, property, written] {
            const bool asWritten = property == Property::Address || property == Property::Period;
            Apply(control, property, asWritten ? written : model_.ReadProperty(control, property));
        },
        Qt::QueuedConnection);
}

void QtWindowView::Apply(Control control, Property property, const PropertyValue& value) {
    if (property == Property::Period) {
        ApplyPeriod(control, IntOf(value));
        return;
    }
    QWidget* widget = WidgetOf(control);
    if (widget == nullptr) return;
    switch (property) {
        case Property::Caption:
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                label->setText(OneLine(FromGbk(TextOf(value))));
            } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
                button->setText(FromGbk(TextOf(value)));
            }
            break;
        case Property::Content:
            SetContent(control, TextOf(value));
            break;
        case Property::Address:
            if (browser_) browser_->Navigate(FromGbk(TextOf(value)));
            break;
        case Property::Disabled:
            if (BoolOf(value)) HoldFocusFrom(widget);
            widget->setEnabled(!BoolOf(value));
            if (!BoolOf(value)) GiveFocusBackTo(widget);
            break;
        case Property::Visible:
            if (!BoolOf(value)) HoldFocusFrom(widget);
            widget->setVisible(BoolOf(value));
            if (BoolOf(value)) {
                KeepStacking(control);
                GiveFocusBackTo(widget);
            }
            break;
        case Property::Left:
            widget->move(IntOf(value), widget->y());
            break;
        case Property::Top:
            widget->move(widget->x(), IntOf(value));
            break;
        case Property::Width:
            widget->resize(std::max(0, IntOf(value)), widget->height());
            break;
        case Property::Height:
            widget->resize(widget->width(), std::max(0, IntOf(value)));
            break;
        case Property::Period:
            break;
    }
}

void QtWindowView::ApplyPeriod(Control control, std::int32_t period) {
    QTimer* timer = TimerOf(control);
    if (timer == nullptr) return;
    if (period <= 0) {
        timer->stop();
        return;
    }
    // The same period again keeps the running schedule.
    if (timer->isActive() && timer->interval() == period) return;
    timer->start(period);
}

void QtWindowView::SetContent(Control control, const Text& content) {
    QWidget* widget = WidgetOf(control);
    const QString text = FromGbk(content);
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        if (line->text() != text) line->setText(text);
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
        const QString lines = ToWidgetLines(text);
        if (edit->toPlainText() == lines) return;
        applyingContent_ = true;
        edit->setPlainText(lines);
        applyingContent_ = false;
    }
}

// Qt hands the focus of a control that is disabled or hidden to the next one in the tab order,
// which runs past the greyed-out buttons into the off-screen boxes: what the person typed next
// would land there unseen. The window keeps the focus instead, and gives it back to the control
// when that is usable again, unless the person has put it somewhere else meanwhile.
void QtWindowView::HoldFocusFrom(QWidget* widget) {
    if (!widget->hasFocus()) return;
    focusHeldFor_ = widget;
    setFocus(Qt::OtherFocusReason);
}

void QtWindowView::GiveFocusBackTo(QWidget* widget) {
    if (focusHeldFor_ != widget || !widget->isEnabled() || !widget->isVisible()) return;
    focusHeldFor_ = nullptr;
    if (focusWidget() == nullptr || focusWidget() == this) widget->setFocus(Qt::OtherFocusReason);
}

void QtWindowView::KeepStacking(Control control) {
    // 按钮5 takes the place of 标签12 when it appears; the update notice covers everything.
    if (control == Control::按钮5) WidgetOf(Control::按钮5)->raise();
    WidgetOf(Control::标签8)->raise();
}

bool QtWindowView::event(QEvent* event) {
    // Moved to a screen of another scale, the banners are drawn again for it.
    if (event->type() == QEvent::ScreenChangeInternal) PaintPictures();
    return QWidget::event(event);
}

bool QtWindowView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        for (const ControlSpec& row : ControlTable()) {
            if (row.kind != ControlKind::EditBox || WidgetOf(row.id) != watched) continue;
            const auto* key = static_cast<QKeyEvent*>(event);
            const std::int32_t code =
                VirtualKeyOf(key->key(), key->modifiers().testFlag(Qt::KeypadModifier));
            if (code != 0) model_.Deliver(row.id, Event::KeyPressed, code);
            break;
        }
    }
    // The key goes on to the box either way.
    return QWidget::eventFilter(watched, event);
}

}  // namespace torvessa
