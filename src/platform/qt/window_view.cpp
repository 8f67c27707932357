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

namespace torvessa {
namespace {

// Where the program's own pictures live in the embedded resources.
constexpr const char* kBanners[] = {":/torvessa/banner1.jpg", ":/torvessa/banner2.jpg"};
constexpr const char* kIcon = ":/torvessa/icon48.png";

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

Text TextOf(const PropertyValue& value) {
    const Text* text = std::get_if<Text>(&value);
    return text ? *text : Text();
}

bool BoolOf(const PropertyValue& value) {
    const bool* flag = std::get_if<bool>(&value);
    return flag ? *flag : false;
}

std::int32_t IntOf(const PropertyValue& value) {
    const std::int32_t* number = std::get_if<std::int32_t>(&value);
    return number ? *number : 0;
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

std::int32_t VirtualKeyOf(int qtKey, bool keypad) {
    if (keypad && qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return 0x60 + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return qtKey;  // the same codes as ASCII
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return qtKey;
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 0x70 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 13;
        case Qt::Key_Backspace:
            return 8;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return 9;
        case Qt::Key_Clear:
            return 12;
        case Qt::Key_Shift:
            return 16;
        case Qt::Key_Control:
            return 17;
        case Qt::Key_Alt:
            return 18;
        case Qt::Key_Pause:
            return 19;
        case Qt::Key_CapsLock:
            return 20;
        case Qt::Key_Escape:
            return 27;
        case Qt::Key_Space:
            return 32;
        case Qt::Key_PageUp:
            return 33;
        case Qt::Key_PageDown:
            return 34;
        case Qt::Key_End:
            return 35;
        case Qt::Key_Home:
            return 36;
        case Qt::Key_Left:
            return 37;
        case Qt::Key_Up:
            return 38;
        case Qt::Key_Right:
            return 39;
        case Qt::Key_Down:
            return 40;
        case Qt::Key_Print:
            return 44;
        case Qt::Key_Insert:
            return 45;
        case Qt::Key_Delete:
            return 46;
        case Qt::Key_Meta:
            return 91;
        case Qt::Key_Menu:
            return 93;
        case Qt::Key_NumLock:
            return 144;
        case Qt::Key_ScrollLock:
            return 145;
        // Shifted digits report the digit key they share.
        case Qt::Key_ParenRight:
            return '0';
        case Qt::Key_Exclam:
            return '1';
        case Qt::Key_At:
            return '2';
        case Qt::Key_NumberSign:
            return '3';
        case Qt::Key_Dollar:
            return '4';
        case Qt::Key_Percent:
            return '5';
        case Qt::Key_AsciiCircum:
            return '6';
        case Qt::Key_Ampersand:
            return '7';
        case Qt::Key_Asterisk:
            return keypad ? 0x6A : '8';
        case Qt::Key_ParenLeft:
            return '9';
        case Qt::Key_Semicolon:
        case Qt::Key_Colon:
            return 0xBA;
        case Qt::Key_Equal:
            return 0xBB;
        case Qt::Key_Plus:
            return keypad ? 0x6B : 0xBB;
        case Qt::Key_Comma:
        case Qt::Key_Less:
            return 0xBC;
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
            return keypad && qtKey == Qt::Key_Minus ? 0x6D : 0xBD;
        case Qt::Key_Period:
        case Qt::Key_Greater:
            return keypad && qtKey == Qt::Key_Period ? 0x6E : 0xBE;
        case Qt::Key_Slash:
        case Qt::Key_Question:
            return keypad && qtKey == Qt::Key_Slash ? 0x6F : 0xBF;
        case Qt::Key_QuoteLeft:
        case Qt::Key_AsciiTilde:
            return 0xC0;
        case Qt::Key_BracketLeft:
        case Qt::Key_BraceLeft:
            return 0xDB;
        case Qt::Key_Backslash:
        case Qt::Key_Bar:
            return 0xDC;
        case Qt::Key_BracketRight:
        case Qt::Key_BraceRight:
            return 0xDD;
        case Qt::Key_Apostrophe:
        case Qt::Key_QuoteDbl:
            return 0xDE;
        default:
            return 0;
    }
}

QtWindowView::QtWindowView(MainWindow& model) : QWidget(nullptr), model_(model) {
    setWindowTitle(Utf8(kWindowTitle));
    setWindowIcon(QIcon(QString::fromLatin1(kIcon)));
    // A close box and a system menu, never a minimise or maximise box; the size cannot change.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    setFont(ChineseFont(font(), kDefaultFontPixels));
    Build();
    model_.SetView(this);
    // Whatever the model holds now, including writes made before the view existed.
    for (const ControlSpec& row : ControlTable()) {
        const Control c = row.id;
        switch (row.kind) {
            case ControlKind::Label:
            case ControlKind::Button:
                for (const Property p : {Property::Caption, Property::Left, Property::Top,
                                         Property::Width, Property::Height, Property::Visible}) {
                    Apply(c, p, model_.ReadProperty(c, p));
                }
                if (row.kind == ControlKind::Button) {
                    Apply(c, Property::Disabled, model_.ReadProperty(c, Property::Disabled));
                }
                break;
            case ControlKind::EditBox:
                Apply(c, Property::Content, model_.ReadProperty(c, Property::Content));
                Apply(c, Property::Disabled, model_.ReadProperty(c, Property::Disabled));
                break;
            case ControlKind::Timer:
                Apply(c, Property::Period, model_.ReadProperty(c, Property::Period));
                break;
            case ControlKind::PictureBox:
            case ControlKind::BrowserBox:
                break;
        }
    }
}

QtWindowView::~QtWindowView() { model_.SetView(nullptr); }

void QtWindowView::Build() {
    int banner = 0;
    for (const ControlSpec& row : ControlTable()) {
        const Control c = row.id;
        const auto index = static_cast<std::size_t>(c);
        const QString name = Utf8(row.name);
        if (row.kind == ControlKind::Timer) {
            auto* timer = new QTimer(this);
            timer->setObjectName(name);
            timer->setTimerType(Qt::PreciseTimer);
            connect(timer, &QTimer::timeout, this, [this, c] { model_.Deliver(c, Event::Tick); });
            timers_[index] = timer;
            continue;
        }
        QWidget* widget = nullptr;
        switch (row.kind) {
            case ControlKind::Label: {
                auto* label = new QLabel(this);
                // Captions come from web answers too: never read them as markup.
                label->setTextFormat(Qt::PlainText);
                label->setWordWrap(false);
                label->setAlignment(
                    Qt::AlignVCenter |
                    (row.align == Align::Center ? Qt::AlignHCenter : Qt::AlignLeft));
                QPalette palette = label->palette();
                palette.setColor(QPalette::WindowText,
                                 QColor(row.color.r, row.color.g, row.color.b));
                label->setPalette(palette);
                // Opaque like the window's background, so a label covers what lies beneath it.
                label->setAutoFillBackground(true);
                if (row.fontPixels > 0) label->setFont(ChineseFont(font(), row.fontPixels));
                widget = label;
                break;
            }
            case ControlKind::Button: {
                auto* button = new QPushButton(this);
                button->setAutoDefault(false);
                connect(button, &QPushButton::clicked, this,
                        [this, c] { model_.Deliver(c, Event::Clicked); });
                widget = button;
                break;
            }
            case ControlKind::EditBox: {
                if (row.multiline) {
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
                    connect(edit, &QPlainTextEdit::textChanged, this, [this, c, edit] {
                        if (applyingContent_) return;
                        model_.UserEdited(c, ToGbk(ToProgramLines(edit->toPlainText())));
                    });
                    widget = edit;
                } else {
                    auto* edit = new QLineEdit(this);
                    // textEdited fires for typing and pasting only, never for the program's writes.
                    connect(edit, &QLineEdit::textEdited, this,
                            [this, c](const QString& text) { model_.UserEdited(c, ToGbk(text)); });
                    widget = edit;
                }
                PaintWhiteBox(widget);
                widget->installEventFilter(this);
                break;
            }
            case ControlKind::PictureBox: {
                auto* picture = new QLabel(this);
                picture->setFrameShape(QFrame::NoFrame);
                const QPixmap pixmap(QString::fromLatin1(kBanners[banner++ % 2]));
                picture->setPixmap(pixmap.scaled(row.width, row.height, Qt::IgnoreAspectRatio,
                                                 Qt::SmoothTransformation));
                widget = picture;
                break;
            }
            case ControlKind::BrowserBox: {
                widget = new QWidget(this);
                widget->setFocusPolicy(Qt::StrongFocus);
                browser_ = std::make_unique<BrowserBoxLoader>(widget);
                break;
            }
            case ControlKind::Timer:
                break;
        }
        widget->setObjectName(name);
        widget->setGeometry(row.left, row.top, row.width, row.height);
        widget->setFocusPolicy(row.focusable ? Qt::StrongFocus : Qt::NoFocus);
        widget->setVisible(row.visible);
        if (row.disabled) widget->setEnabled(false);
        widgets_[index] = widget;
    }
    KeepStacking(Control::按钮5);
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
