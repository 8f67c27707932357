// The window's widgets against the layout: found by their control names, checked for place,
// text, state, colour, stacking, events, timers and writes from other threads.
#include "platform/qt/window_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/qt/browser_loader.h"
#include "platform/qt/gbk_qstring.h"
#include "text/gbk_literal.h"

namespace torvessa {
namespace {

// The size is passed explicitly, so a view that is not null-terminated still converts exactly.
QString Q(std::string_view utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

// Each test builds a fresh model and a view over it. TearDown resets the view while the model it
// was built from is still alive.
class WindowViewTest : public testing::Test {
  protected:
    void SetUp() override { view_ = std::make_unique<QtWindowView>(model_); }
    void TearDown() override { view_.reset(); }

    // Only direct children are searched, so a control is found only if it is parented straight to
    // the window. The default type QWidget lets the place and state checks run on any kind of
    // control.
    template <typename T = QWidget>
    T* Find(std::string_view name) const {
        return view_->findChild<T*>(Q(name), Qt::FindDirectChildrenOnly);
    }

    // The active-window wait's result is discarded, so a platform that never activates the window
    // does not fail here. The key and focus tests still get an active window wherever the platform
    // allows one.
    void ShowAndWait() {
        view_->ShowCentred();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        QApplication::setActiveWindow(view_.get());
        view_->activateWindow();
        (void)QTest::qWaitFor([&] { return view_->isActiveWindow(); }, 1000);
    }

    // Counts each delivered event and keeps the last key code.
    std::shared_ptr<std::vector<std::int32_t>> Record(Control control, Event event) {
        // Every argument is appended in order, so the vector's size counts deliveries. The handler
        // keeps its own copy of the pointer, which keeps the vector alive for as long as the model
        // holds the handler.
        auto seen = std::make_shared<std::vector<std::int32_t>>();
        model_.SetHandler(control, event,
                          [seen](std::int32_t argument) { seen->push_back(argument); });
        return seen;
    }

    MainWindow model_;
    std::unique_ptr<QtWindowView> view_;
};

// Walks the shared control table. Timers are QTimer children rather than widgets, so for them only
// their presence and their stopped state are checked. A label holding a pixmap is skipped before
// the text check, because its table text is not what it shows.
TEST_F(WindowViewTest, EveryControlSitsAtItsPlaceInItsInitialState) {
    for (const ControlSpec& row : ControlTable()) {
        SCOPED_TRACE(std::string(row.name));
        if (row.kind == ControlKind::Timer) {
            auto* timer = view_->findChild<QTimer*>(Q(row.name));
            ASSERT_NE(timer, nullptr);
            EXPECT_FALSE(timer->isActive());
            continue;
        }
        QWidget* widget = Find(row.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), QRect(row.left, row.top, row.width, row.height));
        // isVisibleTo the window, not isVisible, so the table's visibility flag can be checked
        // before the window is ever shown.
        EXPECT_EQ(widget->isVisibleTo(view_.get()), row.visible);
        EXPECT_EQ(widget->isEnabled(), !row.disabled);
        // A control counts as focusable only with exactly StrongFocus, so TabFocus or ClickFocus
        // alone would fail this check.
        EXPECT_EQ(widget->focusPolicy() == Qt::StrongFocus, row.focusable);
        if (auto* label = qobject_cast<QLabel*>(widget); label && !label->pixmap().isNull()) {
            continue;
        } else if (label) {
            EXPECT_EQ(label->text(), Q(row.initialText));
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            EXPECT_EQ(button->text(), Q(row.initialText));
        } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            EXPECT_EQ(line->text(), Q(row.initialText));
        }
    }
}

// A few rows written out by hand, so that a slip in the shared table shows up here too.
TEST_F(WindowViewTest, KeyRowsOfTheLayout) {
    struct Row {
        const char* name;
        QRect place;
        const char* text;
        bool visible;
        bool enabled;
    };
    // Rows with null text skip the text check. 标签8 is a hidden 8x24 notice at the origin. 编辑框3
    // lies below the 280-pixel client height and 超文本浏览框1 lies right of the 576-pixel width.
    const Row rows[] = {
        {"编辑框1", {96, 8, 384, 24}, nullptr, true, true},
        {"按钮1", {496, 8, 80, 24}, "获取真实地址", true, true},
        {"按钮2", {144, 32, 80, 24}, "复制地址", true, false},
        {"按钮7", {336, 32, 80, 24}, "HTTP下载", true, false},
        {"编辑框2", {0, 56, 576, 104}, nullptr, true, false},
        {"当前版本号", {56, 192, 80, 24}, "v15.10.20", true, true},
        {"按钮5", {136, 192, 200, 24}, "有新版本，点击我去下载！！", false, true},
        {"标签8", {0, 0, 8, 24}, "请下载新版本使用！！！", false, true},
        {"编辑框3", {488, 328, 80, 20}, nullptr, true, true},
        {"超文本浏览框1", {944, 144, 32, 32}, nullptr, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget* widget = Find(row.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), row.place);
        EXPECT_EQ(widget->isVisibleTo(view_.get()), row.visible);
        EXPECT_EQ(widget->isEnabled(), row.enabled);
        if (row.text == nullptr) continue;
        // A row with text must name a QLabel or a QPushButton, because any other widget falls
        // through to the button cast.
        const QString shown = qobject_cast<QLabel*>(widget)
                                  ? qobject_cast<QLabel*>(widget)->text()
                                  : qobject_cast<QPushButton*>(widget)->text();
        EXPECT_EQ(shown, QString::fromUtf8(row.text));
    }
    // 编辑框3 is a line edit, so its starting "0" is checked here rather than through the row's text.
    EXPECT_EQ(Find<QLineEdit>("编辑框3")->text(), QStringLiteral("0"));
}

// A fixed size shows as equal minimum and maximum. The centring check allows a Manhattan distance
// of 2 pixels for rounding when centring.
TEST_F(WindowViewTest, WindowIsFixedTitledWithCloseBoxOnlyAndCentred) {
    EXPECT_EQ(view_->windowTitle(), QStringLiteral("Torvessa"));
    EXPECT_EQ(view_->minimumSize(), QSize(576, 280));
    EXPECT_EQ(view_->maximumSize(), QSize(576, 280));
    const Qt::WindowFlags flags = view_->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(view_->windowIcon().pixmap(48, 48).size(), QSize(48, 48));
    ShowAndWait();
    const QRect screen = view_->screen()->availableGeometry();
    EXPECT_LE((view_->geometry().center() - screen.center()).manhattanLength(), 2);
    EXPECT_EQ(view_->size(), QSize(576, 280));
}

TEST_F(WindowViewTest, LabelsAlignColourAndFontAsLaidOut) {
    for (const ControlSpec& row : ControlTable()) {
        if (row.kind != ControlKind::Label) continue;
        SCOPED_TRACE(std::string(row.name));
        auto* label = Find<QLabel>(row.name);
        ASSERT_NE(label, nullptr);
        // The vertical bits are masked off, so AlignLeft | AlignVCenter compares equal to
        // AlignLeft. The vertical part is checked on its own line.
        const Qt::Alignment horizontal = label->alignment() & Qt::AlignHorizontal_Mask;
        EXPECT_EQ(horizontal, row.align == Align::Center ? Qt::AlignHCenter : Qt::AlignLeft);
        EXPECT_TRUE(label->alignment().testFlag(Qt::AlignVCenter));
        EXPECT_FALSE(label->wordWrap());
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->palette().color(QPalette::WindowText),
                  QColor(row.color.r, row.color.g, row.color.b));
        // A fontPixels of 0 in the table means the default 12-pixel font.
        EXPECT_EQ(label->font().pixelSize(), row.fontPixels > 0 ? row.fontPixels : 12);
    }
    // The colours and the notice font, independently of the table.
    EXPECT_EQ(Find<QLabel>("标签8")->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // 标签8 is a large 48-pixel notice at normal weight. 标签9 and 标签8 are red, 标签12 is magenta and
    // 标签2 is black.
    EXPECT_EQ(Find<QLabel>("标签9")->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(Find<QLabel>("标签12")->palette().color(QPalette::WindowText), QColor(255, 0, 255));
    EXPECT_EQ(Find<QLabel>("标签2")->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    EXPECT_EQ(Find<QLabel>("标签8")->font().pixelSize(), 48);
    EXPECT_EQ(Find<QLabel>("标签8")->font().weight(), QFont::Normal);
}

TEST_F(WindowViewTest, CaptionsShowAsOnePlainLine) {
    // Plain text keeps the tags literal, and the CR LF pair becomes a single space, so
    // "<b>已使用</b>\r\n12次" shows as "<b>已使用</b> 12次".
    model_.WriteProperty(Control::标签9, Property::Caption, Gbk("<b>已使用</b>\r\n12次"));
    EXPECT_EQ(Find<QLabel>("标签9")->text(), QString::fromUtf8("<b>已使用</b> 12次"));
}

// 编辑框2 wraps at the widget's width with no scroll bars, while 编辑框4 never wraps and always shows
// both bars. All four boxes are white with black text whatever the platform style.
TEST_F(WindowViewTest, EditBoxesHaveTheirLineAndScrollModes) {
    EXPECT_NE(Find<QLineEdit>("编辑框1"), nullptr);
    EXPECT_NE(Find<QLineEdit>("编辑框3"), nullptr);
    auto* address = Find<QPlainTextEdit>("编辑框2");
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(address->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(address->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    auto* spare = Find<QPlainTextEdit>("编辑框4");
    ASSERT_NE(spare, nullptr);
    EXPECT_EQ(spare->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(spare->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(spare->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    for (const char* name : {"编辑框1", "编辑框2", "编辑框3", "编辑框4"}) {
        QWidget* edit = Find(name);
        EXPECT_EQ(edit->palette().color(QPalette::Active, QPalette::Base), QColor(Qt::white))
            << name;
        EXPECT_EQ(edit->palette().color(QPalette::Active, QPalette::Text), QColor(Qt::black))
            << name;
    }

    // A long address wraps inside the box, and CR LF line ends show as line breaks.
    ShowAndWait();
    // 417 characters without a space, so the box can only fit the address by breaking it at the
    // widget's width.
    const std::string longAddress = "http://127.0.0.1/" + std::string(400, 'a');
    model_.WriteProperty(Control::编辑框2, Property::Content, longAddress + "\r\nsecond");
    // Lets the queued layout run before the document's size is measured.
    QApplication::processEvents();
    EXPECT_EQ(address->toPlainText(), QString::fromStdString(longAddress + "\nsecond"));
    // For a QPlainTextEdit the layout reports height in lines, so more than 3 means the single
    // address wrapped and the second line followed.
    EXPECT_GT(address->document()->documentLayout()->documentSize().height(), 3);
    EXPECT_FALSE(address->horizontalScrollBar()->isVisible());
}

// Both banners must be 576x32 pixmaps. Pixels near the left and right ends must differ, which
// rules out a uniform fill, and the second banner must differ from the first, which rules out one
// image loaded twice.
TEST_F(WindowViewTest, PicturesFillTheirBoxesWithoutBorder) {
    QImage first;
    for (const char* name : {"图片框1", "图片框2"}) {
        SCOPED_TRACE(name);
        auto* picture = Find<QLabel>(name);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->frameShape(), QFrame::NoFrame);
        const QImage image = picture->pixmap().toImage();
        ASSERT_EQ(image.size(), QSize(576, 32));
        // A real picture, not an empty or single-colour fill.
        EXPECT_NE(image.pixel(10, 16), image.pixel(560, 16));
        if (first.isNull()) {
            first = image;
        } else {
            EXPECT_NE(image, first);
        }
    }
}

TEST_F(WindowViewTest, UncoveredNoticeAndButtonLieAboveWhatTheyCover) {
    ShowAndWait();
    // 按钮5 takes 标签12's place.
    model_.WriteProperty(Control::按钮5, Property::Visible, true);
    // childAt returns the topmost child at a point, so it shows stacking. (140, 200) lies inside
    // 按钮5's rectangle, 136..336 by 192..216, and also where 标签12 sits.
    EXPECT_EQ(view_->childAt(QPoint(140, 200)), Find("按钮5"));

    // The enlarged notice covers the whole upper part, controls and all.
    model_.WriteProperty(Control::标签8, Property::Width, std::int32_t{576});
    model_.WriteProperty(Control::标签8, Property::Height, std::int32_t{192});
    model_.WriteProperty(Control::标签8, Property::Visible, true);
    QWidget* notice = Find("标签8");
    for (const char* name : {"标签1", "编辑框1", "按钮1", "按钮2", "编辑框2", "标签3", "标签6"}) {
        // The centre of each control's part inside the top 576x192 area must hit the notice, which
        // proves it is raised above them all.
        const QRect under = Find(name)->geometry().intersected(QRect(0, 0, 576, 192));
        EXPECT_EQ(view_->childAt(under.center()), notice) << name;
    }
    // The notice ends at y 192, so 按钮5 below it is still the topmost child there.
    EXPECT_EQ(view_->childAt(QPoint(140, 200)), Find("按钮5"));

    // It is painted opaque: a corner away from its text shows the window's background.
    const QImage shot = view_->grab().toImage();
    // (560, 12) falls on 按钮1 and (20, 100) on the white 编辑框2. Seeing the window's own colour at
    // both points shows the notice's background covers them.
    EXPECT_EQ(QColor(shot.pixel(560, 12)), view_->palette().color(QPalette::Window));
    EXPECT_EQ(QColor(shot.pixel(20, 100)), view_->palette().color(QPalette::Window));
}

// Controls placed outside the 576x280 client area still hold what the model writes, and they stay
// in the tab chain.
TEST_F(WindowViewTest, OffScreenControlsKeepStateAndTakeTabFocus) {
    const QRect client(0, 0, 576, 280);
    for (const char* name : {"标签5", "标签10", "编辑框3", "编辑框4", "按钮4", "超文本浏览框1"}) {
        EXPECT_FALSE(Find(name)->geometry().intersects(client)) << name;
    }
    model_.WriteProperty(Control::标签10, Property::Caption, Gbk("12.5"));
    model_.WriteProperty(Control::编辑框3, Property::Content, Gbk("3"));
    EXPECT_EQ(Find<QLabel>("标签10")->text(), QStringLiteral("12.5"));
    EXPECT_EQ(Find<QLineEdit>("编辑框3")->text(), QStringLiteral("3"));

    ShowAndWait();
    Find("编辑框1")->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> reached;
    // Sixteen presses are enough to pass every focusable control in the chain at least once. Each
    // widget reached is recorded.
    for (int i = 0; i < 16; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.push_back(QApplication::focusWidget());
    }
    for (const char* name : {"编辑框3", "编辑框4", "按钮4", "超文本浏览框1", "按钮1"}) {
        EXPECT_NE(std::find(reached.begin(), reached.end(), Find(name)), reached.end()) << name;
    }
    // Greyed-out and non-focusable controls are passed over.
    for (const char* name : {"按钮2", "编辑框2", "标签1", "图片框1"}) {
        EXPECT_EQ(std::find(reached.begin(), reached.end(), Find(name)), reached.end()) << name;
    }

    // Typing into the off-screen counter reaches the model.
    Find("编辑框3")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Find("编辑框3"), Qt::Key_End);  // Tab selected the whole text
    QTest::keyClicks(Find("编辑框3"), QStringLiteral("5"));
    // "3" plus End plus "5" gives "35", and the model's copy matches the box.
    EXPECT_EQ(model_.ReadText(Control::编辑框3, Property::Content), "35");
}

// While a lookup runs, its controls are greyed out; the focus they had must not wander into the
// off-screen boxes, where the next keys would change the attempt counter unseen.
TEST_F(WindowViewTest, FocusOfAGreyedOutControlStaysWithTheWindowAndComesBack) {
    // 按钮2, 按钮6 and 按钮7 start greyed out, so they are enabled first to make the later disabling a
    // real change.
    model_.WriteProperty(Control::按钮2, Property::Disabled, false);
    model_.WriteProperty(Control::按钮6, Property::Disabled, false);
    model_.WriteProperty(Control::按钮7, Property::Disabled, false);
    ShowAndWait();
    const Control lookup[] = {Control::按钮1, Control::按钮2, Control::按钮6, Control::按钮7,
                              Control::编辑框1};
    for (const char* focused : {"编辑框1", "按钮1"}) {
        Find(focused)->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(Find(focused)->hasFocus()) << focused;
        // Greying out the whole lookup group takes away the focus that 编辑框1 or 按钮1 held.
        for (const Control c : lookup) model_.WriteProperty(c, Property::Disabled, true);
        // The focus is parked on the window itself, not on the next control in the chain.
        EXPECT_EQ(QApplication::focusWidget(), view_.get()) << focused;
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("4"));
        // The counter still reads "0", so the key reached no edit box.
        EXPECT_EQ(model_.ReadText(Control::编辑框3, Property::Content), "0") << focused;
        for (const Control c : lookup) model_.WriteProperty(c, Property::Disabled, false);
        // Re-enabling the group gives the focus back to the control that had it before.
        EXPECT_EQ(QApplication::focusWidget(), Find(focused)) << focused;
    }
    // The person can still move the focus on from the window with Tab.
    model_.WriteProperty(Control::编辑框1, Property::Disabled, true);
    // Tab from the parked window moves on into the chain.
    QTest::keyClick(view_.get(), Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), view_.get());
    // A focus put elsewhere meanwhile is left there.
    QWidget* elsewhere = QApplication::focusWidget();
    model_.WriteProperty(Control::编辑框1, Property::Disabled, false);
    // Because the focus was moved meanwhile, re-enabling 编辑框1 does not pull it back.
    EXPECT_EQ(QApplication::focusWidget(), elsewhere);
}

TEST_F(WindowViewTest, ClicksReachHandlersOnlyOnEnabledButtons) {
    ShowAndWait();
    auto resolve = Record(Control::按钮1, Event::Clicked);
    auto copy = Record(Control::按钮2, Event::Clicked);
    QTest::mouseClick(Find("按钮1"), Qt::LeftButton);
    QTest::mouseClick(Find("按钮2"), Qt::LeftButton);  // greyed out at start
    // A click on a disabled button delivers nothing, so only 按钮1's handler ran.
    EXPECT_EQ(resolve->size(), 1u);
    EXPECT_TRUE(copy->empty());

    model_.WriteProperty(Control::按钮2, Property::Disabled, false);
    EXPECT_TRUE(Find("按钮2")->isEnabled());
    QTest::mouseClick(Find("按钮2"), Qt::LeftButton);
    EXPECT_EQ(copy->size(), 1u);
}

TEST_F(WindowViewTest, KeysInEditBoxesCarryTheirCodeAndStillReachTheBox) {
    ShowAndWait();
    auto keys = Record(Control::编辑框1, Event::KeyPressed);
    auto* edit = Find<QLineEdit>("编辑框1");
    edit->setFocus();
    QSignalSpy returned(edit, &QLineEdit::returnPressed);
    edit->clear();
    model_.UserEdited(Control::编辑框1, "");

    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClicks(edit, QStringLiteral("a1"));
    ASSERT_EQ(keys->size(), 4u);
    // Return and keypad Enter both arrive as 13, and the letter a arrives as the upper-case code
    // 'A'.
    EXPECT_EQ((*keys)[0], 13);
    EXPECT_EQ((*keys)[1], 13);
    EXPECT_EQ((*keys)[2], 'A');
    EXPECT_EQ((*keys)[3], '1');
    EXPECT_EQ(returned.count(), 2);  // the box saw Enter too
    // The keys also edited the box, so the model holds the typed text.
    EXPECT_EQ(model_.ReadText(Control::编辑框1, Property::Content), "a1");

    // A disabled box takes no keys.
    model_.WriteProperty(Control::编辑框1, Property::Disabled, true);
    QTest::keyClick(edit, Qt::Key_Return);
    // No further events are counted once the box is disabled.
    EXPECT_EQ(keys->size(), 4u);
}

TEST_F(WindowViewTest, TypedAndPastedTextReachesTheModelAsGbk) {
    ShowAndWait();
    auto* edit = Find<QLineEdit>("编辑框1");
    edit->setFocus();
    edit->selectAll();
    QGuiApplication::clipboard()->setText(QString::fromUtf8("https://127.0.0.1/s/网盘"));
    // The paste replaces the selected text, and the model receives the GBK bytes of the whole
    // pasted string.
    QTest::keySequence(edit, QKeySequence::Paste);
    EXPECT_EQ(model_.ReadText(Control::编辑框1, Property::Content),
              Gbk("https://127.0.0.1/s/网盘"));

    // The multi-line box hands CR LF line ends to the model, and Enter is key 13 there too.
    auto keys = Record(Control::编辑框4, Event::KeyPressed);
    auto* spare = Find<QPlainTextEdit>("编辑框4");
    spare->setFocus();
    QTest::keyClicks(spare, QStringLiteral("ab"));
    QTest::keyClick(spare, Qt::Key_Return);
    QTest::keyClicks(spare, QStringLiteral("c"));
    // The box's newline is stored in the model as CR LF, so the typed text becomes "ab\r\nc".
    EXPECT_EQ(model_.ReadText(Control::编辑框4, Property::Content), "ab\r\nc");
    // Return counts as key 13 exactly once.
    EXPECT_EQ(std::count(keys->begin(), keys->end(), 13), 1);

    // What the program writes is not echoed back as if the user had typed it.
    model_.WriteProperty(Control::编辑框4, Property::Content, Gbk("x\r\ny"));
    EXPECT_EQ(spare->toPlainText(), QStringLiteral("x\ny"));
    // The model keeps the program's CR LF text, while the box shows a plain newline.
    EXPECT_EQ(model_.ReadText(Control::编辑框4, Property::Content), "x\r\ny");
}

// A positive period starts the timer at that interval, and 0 stops it. After a stop, no tick
// arrives within 100 ms.
TEST_F(WindowViewTest, TimersTickAtTheWrittenPeriodAndKeepTheirSchedule) {
    auto ticks = Record(Control::时钟2, Event::Tick);
    QTimer* timer = view_->findChild<QTimer*>(QStringLiteral("时钟2"));
    model_.WriteProperty(Control::时钟2, Property::Period, std::int32_t{30});
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 30);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks->size() >= 3; }, 2000));

    model_.WriteProperty(Control::时钟2, Property::Period, std::int32_t{0});
    EXPECT_FALSE(timer->isActive());
    const std::size_t stopped = ticks->size();
    QTest::qWait(100);
    EXPECT_EQ(ticks->size(), stopped);

    // Writing the period it already has does not restart the count.
    model_.WriteProperty(Control::时钟2, Property::Period, std::int32_t{400});
    QTest::qWait(250);
    model_.WriteProperty(Control::时钟2, Property::Period, std::int32_t{400});
    // 250 ms into a 400 ms period about 150 ms remain. A restart from the second write would leave
    // close to 400.
    EXPECT_LT(timer->remainingTime(), 200);
    // Another period restarts it.
    model_.WriteProperty(Control::时钟2, Property::Period, std::int32_t{500});
    // More than 400 ms left shows that the new 500 ms period started a fresh count.
    EXPECT_GT(timer->remainingTime(), 400);
    EXPECT_EQ(timer->interval(), 500);
}

// The worker's writes return before the widgets change. The view applies them on the window
// thread, so the test polls with qWaitFor, which runs the event loop.
TEST_F(WindowViewTest, WritesFromAWorkerThreadAreAppliedOnTheWindowThread) {
    ShowAndWait();
    std::thread worker([this] {
        model_.WriteProperty(Control::标签9, Property::Caption, Gbk("第一次"));
        model_.WriteProperty(Control::标签9, Property::Caption, Gbk("已被使用 42 次"));
        model_.WriteProperty(Control::按钮5, Property::Visible, true);
        model_.WriteProperty(Control::标签8, Property::Width, std::int32_t{576});
        model_.WriteProperty(Control::标签8, Property::Height, std::int32_t{192});
        model_.WriteProperty(Control::标签8, Property::Visible, true);
        model_.WriteProperty(Control::时钟3, Property::Period, std::int32_t{5000});
    });
    worker.join();
    auto* notice = Find<QLabel>("标签8");
    // The notice's visibility is the last widget change written, so once it shows, the earlier
    // writes are checked directly.
    EXPECT_TRUE(QTest::qWaitFor([&] { return notice->isVisible(); }, 2000));
    EXPECT_EQ(Find<QLabel>("标签9")->text(), QString::fromUtf8("已被使用 42 次"));
    EXPECT_TRUE(Find("按钮5")->isVisible());
    EXPECT_EQ(notice->size(), QSize(576, 192));
    EXPECT_EQ(view_->childAt(QPoint(288, 100)), notice);
    EXPECT_TRUE(view_->findChild<QTimer*>(QStringLiteral("时钟3"))->isActive());

    // Many writers at once end with what the model holds.
    std::vector<std::thread> writers;
    // Four threads write 200 distinct values each, i * 1000 + n. Whatever order they land in, the
    // label must end showing the model's final caption.
    for (int i = 0; i < 4; ++i) {
        writers.emplace_back([this, i] {
            for (int n = 0; n < 200; ++n) {
                model_.WriteProperty(Control::标签11, Property::Caption,
                                     std::to_string(i * 1000 + n));
            }
        });
    }
    for (std::thread& t : writers) t.join();
    const QString last = FromGbk(model_.ReadText(Control::标签11, Property::Caption));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Find<QLabel>("标签11")->text() == last; }, 2000));
}

// /proc/self/maps lists every file mapped into the process. Finding no WebEngine or browser
// library there shows that showing the window did not load them, and the browser loader reports
// itself unloaded as well.
TEST_F(WindowViewTest, ShownWindowHasNotMappedTheWebEngine) {
    ShowAndWait();
    QTest::qWait(50);
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_FALSE(mapped.contains("libQt6WebEngine"));
    EXPECT_FALSE(mapped.contains("libtorvessa_browser"));
    EXPECT_FALSE(view_->Browser()->IsLoaded());
}

}  // namespace
}  // namespace torvessa
