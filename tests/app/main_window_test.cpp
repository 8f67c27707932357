// The window model: the layout table against the model's initial state, property semantics,
// notifications to the view, event delivery and re-entrant handlers, and access from many threads.
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "text/gbk_literal.h"

namespace torvessa {
namespace {

using namespace std::chrono_literals;
using enum Control;

// A bound on waits in the thread tests. A correct run finishes far sooner, so reaching it means a
// deadlock.
constexpr auto kGenerous = 30s;  // only a hang gets near it

struct Notice {
    Control control;
    Property property;
    PropertyValue written;
};

// Records what the model reports; safe to be notified from any thread.
class RecordingView : public WindowView {
  public:
    // The lock is needed because the thread tests call Notify from worker threads while the test
    // thread calls Take.
    void Notify(Control control, Property property, const PropertyValue& written) override {
        std::lock_guard lock(mutex_);
        notices_.push_back({control, property, written});
    }
    std::vector<Notice> Take() {
        std::lock_guard lock(mutex_);
        // Returns and clears in one locked step, so each check sees only the notices made since
        // the previous Take.
        return std::exchange(notices_, {});
    }

  private:
    std::mutex mutex_;
    std::vector<Notice> notices_;
};

bool Inside(const ControlSpec& s) {
    // Checks only the top-left corner against the client area; the width and height are not
    // considered.
    return s.left >= 0 && s.top >= 0 && s.left < kClientWidth && s.top < kClientHeight;
}

bool EntirelyOutside(const ControlSpec& s) {
    // True when no pixel overlaps the client area. For example, left -100 with width 100 ends at 0
    // and counts as outside.
    return s.left >= kClientWidth || s.top >= kClientHeight || s.left + s.width <= 0 ||
           s.top + s.height <= 0;
}

// --- the layout table and the initial state --------------------------------------------------

TEST(ControlTable, HasEveryControlOnceUnderItsOwnName) {
    // The table must have one row per enum value, and SpecOf(i) must return the row whose id is i.
    // The set insert fails on any repeated name.
    const auto table = ControlTable();
    ASSERT_EQ(table.size(), static_cast<std::size_t>(kControlCount));
    std::set<std::string_view> names;
    for (int i = 0; i < kControlCount; ++i) {
        const auto control = static_cast<Control>(i);
        EXPECT_EQ(SpecOf(control).id, control);
        EXPECT_TRUE(names.insert(SpecOf(control).name).second) << SpecOf(control).name;
    }
    EXPECT_EQ(SpecOf(超文本浏览框1).name, "超文本浏览框1");
    EXPECT_EQ(SpecOf(当前版本号).name, "当前版本号");
}

TEST(ControlTable, OffScreenControlsLieOutsideAndTheRestStartInside) {
    const std::set<Control> offScreen = {标签10, 标签5, 编辑框3, 编辑框4, 按钮4, 超文本浏览框1};
    for (const ControlSpec& row : ControlTable()) {
        // Timers are skipped because they have no position on screen. The six listed controls must
        // lie fully off screen, and every other control must start with its corner inside.
        if (row.kind == ControlKind::Timer) continue;
        if (offScreen.contains(row.id)) {
            EXPECT_TRUE(EntirelyOutside(row)) << row.name;
        } else {
            EXPECT_TRUE(Inside(row)) << row.name;
        }
    }
}

TEST(ControlTable, FocusFollowsTheKind) {
    for (const ControlSpec& row : ControlTable()) {
        // Only buttons, edit boxes and the browser box take focus; labels, timers and picture
        // boxes never do.
        const bool takesFocus = row.kind == ControlKind::Button ||
                                row.kind == ControlKind::EditBox ||
                                row.kind == ControlKind::BrowserBox;
        EXPECT_EQ(row.focusable, takesFocus) << row.name;
    }
}

TEST(ControlTable, AppearanceOfLabelsAndEditBoxes) {
    constexpr Rgb kBlack{0, 0, 0}, kRed{255, 0, 0}, kMagenta{255, 0, 255};
    const std::set<Control> centred = {标签1,  标签3,  标签5,  标签8,     标签9,
                                       标签10, 标签11, 标签12, 当前版本号};
    for (const ControlSpec& row : ControlTable()) {
        if (row.kind != ControlKind::Label) continue;
        // Only the nine listed labels are centred. Red goes to 标签8, 标签9 and 当前版本号, magenta only to
        // 标签12, and every other label is black. Only 标签8 has a font size of 48; all other labels
        // have 0.
        EXPECT_EQ(row.align, centred.contains(row.id) ? Align::Center : Align::Left) << row.name;
        const Rgb expected = (row.id == 标签8 || row.id == 标签9 || row.id == 当前版本号) ? kRed
                             : row.id == 标签12                                           ? kMagenta
                                                                                          : kBlack;
        EXPECT_EQ(row.color, expected) << row.name;
        EXPECT_EQ(row.fontPixels, row.id == 标签8 ? 48 : 0) << row.name;
    }
    const struct {
        Control box;
        bool multiline, scrollBars;
    } boxes[] = {{编辑框1, false, false},
                 {编辑框2, true, false},
                 {编辑框3, false, false},
                 {编辑框4, true, true}};
    for (const auto& b : boxes) {
        EXPECT_EQ(SpecOf(b.box).multiline, b.multiline) << SpecOf(b.box).name;
        EXPECT_EQ(SpecOf(b.box).scrollBars, b.scrollBars) << SpecOf(b.box).name;
    }
    // The update button covers the label it replaces.
    EXPECT_EQ(SpecOf(按钮5).left, SpecOf(标签12).left);
    EXPECT_EQ(SpecOf(按钮5).top, SpecOf(标签12).top);
}

// Each kind is checked only for the properties it has. Timers always start with period 0, whatever
// the table says. The browser box starts with an empty address, and picture boxes have nothing to
// read.
TEST(MainWindowStart, ModelMatchesTheTableForEveryControl) {
    const MainWindow window;
    for (const ControlSpec& row : ControlTable()) {
        SCOPED_TRACE(std::string(row.name));
        switch (row.kind) {
            case ControlKind::Label:
            case ControlKind::Button:
                EXPECT_EQ(window.ReadText(row.id, Property::Caption), Gbk(row.initialText));
                EXPECT_EQ(window.ReadBool(row.id, Property::Visible), row.visible);
                EXPECT_EQ(window.ReadInt(row.id, Property::Left), row.left);
                EXPECT_EQ(window.ReadInt(row.id, Property::Top), row.top);
                EXPECT_EQ(window.ReadInt(row.id, Property::Width), row.width);
                EXPECT_EQ(window.ReadInt(row.id, Property::Height), row.height);
                if (row.kind == ControlKind::Button) {
                    EXPECT_EQ(window.ReadBool(row.id, Property::Disabled), row.disabled);
                }
                break;
            case ControlKind::EditBox:
                EXPECT_EQ(window.ReadText(row.id, Property::Content), Gbk(row.initialText));
                EXPECT_EQ(window.ReadBool(row.id, Property::Disabled), row.disabled);
                break;
            case ControlKind::Timer:
                EXPECT_EQ(window.ReadInt(row.id, Property::Period), 0);
                break;
            case ControlKind::BrowserBox:
                EXPECT_EQ(window.ReadText(row.id, Property::Address), "");
                break;
            case ControlKind::PictureBox:
                break;
        }
    }
}

TEST(MainWindowStart, GreyedOutAndHiddenControls) {
    const MainWindow window;
    // 按钮4 is enabled even though it is off screen. Together with the layout check above, 按钮5
    // starts hidden on top of 标签12, which starts visible.
    for (Control c : {按钮2, 按钮6, 按钮7, 编辑框2}) {
        EXPECT_TRUE(window.ReadBool(c, Property::Disabled)) << SpecOf(c).name;
    }
    for (Control c : {按钮1, 编辑框1, 按钮5, 按钮4}) {
        EXPECT_FALSE(window.ReadBool(c, Property::Disabled)) << SpecOf(c).name;
    }
    EXPECT_FALSE(window.ReadBool(按钮5, Property::Visible));
    EXPECT_FALSE(window.ReadBool(标签8, Property::Visible));
    EXPECT_TRUE(window.ReadBool(标签12, Property::Visible));
}

TEST(MainWindowStart, TextsAreGbkBytes) {
    const MainWindow window;
    const struct {
        Control control;
        Property property;
        const char* bytes;
    } cases[] = {
        {标签1, Property::Caption, "\xCD\xF8\xC5\xCC\xB5\xD8\xD6\xB7\xA3\xBA"},
        {标签8, Property::Caption,
         "\xC7\xEB\xCF\xC2\xD4\xD8\xD0\xC2\xB0\xE6\xB1\xBE\xCA\xB9\xD3\xC3\xA3\xA1\xA3\xA1\xA3"
         "\xA1"},
        {按钮5, Property::Caption,
         "\xD3\xD0\xD0\xC2\xB0\xE6\xB1\xBE\xA3\xAC\xB5\xE3\xBB\xF7\xCE\xD2\xC8\xA5\xCF\xC2\xD4\xD8"
         "\xA3\xA1\xA3\xA1"},
        {按钮4, Property::Caption, "\xB2\xA5\xB7\xC5\xD2\xF4\xC0\xD6"},
        {当前版本号, Property::Caption, "v15.10.20"},
        {编辑框3, Property::Content, "0"},
        {标签10, Property::Caption, ""},
        {标签5, Property::Caption, ""},
        {编辑框4, Property::Content, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(window.ReadText(c.control, c.property), Text(c.bytes)) << SpecOf(c.control).name;
    }
    const Text sample = window.ReadText(编辑框1, Property::Content);
    // A plain-http sample, so that the example lookup needs no certificate.
    EXPECT_TRUE(sample.starts_with("http://")) << sample;
    const auto host = sample.substr(7, sample.find('/', 7) - 7);
    EXPECT_TRUE(host == "example.com" || host.ends_with(".example.com") ||
                host.ends_with(".invalid"))
        << host;
}

// --- property semantics ------------------------------------------------------------------------

TEST(MainWindowProperties, WritesReadBackAndNotifyOnChange) {
    // Each case runs on a fresh window and view. The first write must produce `notices` notices,
    // each carrying the stored value. Repeating the same write must produce repeatNotices notices,
    // which is 0 in every row, so a write that changes nothing notifies nothing.
    const struct {
        const char* what;
        Control control;
        Property property;
        PropertyValue value;
        PropertyValue expected;  // what a read answers afterwards
        int notices;             // of a first write, then of the same write again
        int repeatNotices;
    } cases[] = {
        {"label caption", 标签3, Property::Caption, Gbk("文件"), Gbk("文件"), 1, 0},
        {"button caption", 按钮1, Property::Caption, Text("x"), Text("x"), 1, 0},
        {"edit content", 编辑框2, Property::Content, Text("http://a/b"), Text("http://a/b"), 1, 0},
        {"off-screen edit box", 编辑框3, Property::Content, Text("7"), Text("7"), 1, 0},
        {"off-screen label", 标签5, Property::Caption, Text("12.5"), Text("12.5"), 1, 0},
        {"enable a button", 按钮2, Property::Disabled, false, false, 1, 0},
        {"disable an edit box", 编辑框1, Property::Disabled, true, true, 1, 0},
        {"show a button", 按钮5, Property::Visible, true, true, 1, 0},
        {"show a label", 标签8, Property::Visible, true, true, 1, 0},
        {"label width", 标签8, Property::Width, std::int32_t{576}, std::int32_t{576}, 1, 0},
        {"label height", 标签8, Property::Height, std::int32_t{192}, std::int32_t{192}, 1, 0},
        {"label left", 标签8, Property::Left, std::int32_t{-3}, std::int32_t{-3}, 1, 0},
        {"button top", 按钮5, Property::Top, std::int32_t{10}, std::int32_t{10}, 1, 0},
        {"a negative size is none", 标签3, Property::Width, std::int32_t{-5}, std::int32_t{0}, 1,
         0},
        {"a text ends at a zero byte", 标签3, Property::Caption, Text("ab\0cd", 5), Text("ab"), 1,
         0},
        {"writing the value it has", 标签1, Property::Caption, Gbk("网盘地址："), Gbk("网盘地址："),
         0, 0},
        // A kind without the property, or a value of the wrong type: nothing happens.
        {"caption of an edit box", 编辑框1, Property::Caption, Text("x"), Text(), 0, 0},
        {"disabled of a label", 标签3, Property::Disabled, true, false, 0, 0},
        {"visible of an edit box", 编辑框1, Property::Visible, false, false, 0, 0},
        {"period of a label", 标签3, Property::Period, std::int32_t{5}, std::int32_t{0}, 0, 0},
        {"address of a label", 标签3, Property::Address, Text("x"), Text(), 0, 0},
        {"width of a timer", 时钟1, Property::Width, std::int32_t{9}, std::int32_t{0}, 0, 0},
        {"anything of a picture", 图片框1, Property::Visible, false, false, 0, 0},
        {"a number for a caption", 标签3, Property::Caption, std::int32_t{1}, Text(), 0, 0},
        {"a text for a period", 时钟2, Property::Period, Text("100"), std::int32_t{0}, 0, 0},
        {"a flag for a width", 标签8, Property::Width, true, std::int32_t{8}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MainWindow window;
        RecordingView view;
        window.SetView(&view);
        window.WriteProperty(c.control, c.property, c.value);
        // Even when a write is ignored, the read answers in the property's own type: an empty
        // Text, false or 0. 标签8 keeps its width of 8 when given a flag.
        EXPECT_EQ(window.ReadProperty(c.control, c.property), c.expected);
        const auto first = view.Take();
        ASSERT_EQ(static_cast<int>(first.size()), c.notices);
        if (!first.empty()) {
            EXPECT_EQ(first[0].control, c.control);
            EXPECT_EQ(first[0].property, c.property);
            EXPECT_EQ(first[0].written, c.expected);
        }
        window.WriteProperty(c.control, c.property, c.value);
        EXPECT_EQ(static_cast<int>(view.Take().size()), c.repeatNotices);
        EXPECT_EQ(window.ReadProperty(c.control, c.property), c.expected);
    }
}

TEST(MainWindowProperties, AReadIsACopyThatLaterWritesDoNotTouch) {
    MainWindow window;
    // The read returns a copy. Appending to held leaves 标签1 unchanged, and the later write of
    // "later" leaves the copy in before unchanged.
    Text held = window.ReadText(标签1, Property::Caption);
    held += "changed";
    window.WriteProperty(标签3, Property::Caption, held);
    const Text before = window.ReadText(标签3, Property::Caption);
    window.WriteProperty(标签3, Property::Caption, Text("later"));
    EXPECT_EQ(before, Gbk("网盘地址：") + "changed");
    EXPECT_EQ(window.ReadText(标签1, Property::Caption), Gbk("网盘地址："));
}

TEST(MainWindowProperties, TimerStartsRestartsAndStopsButNotOnItsOwnPeriod) {
    MainWindow window;
    RecordingView view;
    window.SetView(&view);
    // The steps share one window and run in order, so whether a step notifies depends on the
    // period left by the step before. -5 after 0 changes nothing, while -1 after 1200 stops the
    // timer and notifies the stored 0.
    const struct {
        std::int32_t write;
        std::int32_t period;  // read afterwards
        bool notifies;
    } steps[] = {
        {0, 0, false},      // stopped already
        {100, 100, true},   // start
        {100, 100, false},  // same period: the running timer keeps its schedule
        {250, 250, true},   // restart with another period
        {0, 0, true},       // stop
        {-5, 0, false},     // a negative period stops too; it is stopped already
        {1200, 1200, true}, {-1, 0, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.write);
        window.WriteProperty(时钟2, Property::Period, s.write);
        EXPECT_EQ(window.ReadInt(时钟2, Property::Period), s.period);
        const auto notices = view.Take();
        ASSERT_EQ(notices.size(), s.notifies ? 1u : 0u);
        if (s.notifies) {
            EXPECT_EQ(notices[0].written, PropertyValue(s.period));
        }
    }
    // Starting and stopping 时钟2 leaves the other timers stopped.
    EXPECT_EQ(window.ReadInt(时钟1, Property::Period), 0);
    EXPECT_EQ(window.ReadInt(时钟3, Property::Period), 0);
}

TEST(MainWindowProperties, EveryAddressWriteNavigates) {
    MainWindow window;
    RecordingView view;
    window.SetView(&view);
    // Unlike other properties, every address write notifies, even a repeat or an empty address, so
    // five writes give five notices.
    const Text writes[] = {"http://127.0.0.1/a", "http://127.0.0.1/a", "", "",
                           "http://127.0.0.1/b"};
    for (const Text& address : writes)
        window.WriteProperty(超文本浏览框1, Property::Address, address);
    const auto notices = view.Take();
    ASSERT_EQ(notices.size(), std::size(writes));
    for (std::size_t i = 0; i < notices.size(); ++i) {
        EXPECT_EQ(notices[i].control, 超文本浏览框1);
        EXPECT_EQ(notices[i].property, Property::Address);
        EXPECT_EQ(notices[i].written, PropertyValue(writes[i])) << i;
    }
    EXPECT_EQ(window.ReadText(超文本浏览框1, Property::Address), "http://127.0.0.1/b");
}

TEST(MainWindowProperties, TypedTextIsStoredWithoutNotifyingBack) {
    MainWindow window;
    RecordingView view;
    window.SetView(&view);
    // Typed text is stored without notifying the view. A program write of the same text afterwards
    // is then no change, so the view gets nothing at all.
    window.UserEdited(编辑框1, Gbk("链接"));
    EXPECT_EQ(window.ReadText(编辑框1, Property::Content), Gbk("链接"));
    // A program write of what the user typed is no change either.
    window.WriteProperty(编辑框1, Property::Content, Gbk("链接"));
    EXPECT_TRUE(view.Take().empty());
    // UserEdited on a label is ignored, and the caption stays at its initial empty text.
    window.UserEdited(标签3, Text("not an edit box"));
    EXPECT_EQ(window.ReadText(标签3, Property::Caption), "");
}

TEST(MainWindowProperties, WithoutAViewWritesStillApply) {
    MainWindow window;
    window.WriteProperty(标签9, Property::Caption, Text("42"));
    window.WriteProperty(超文本浏览框1, Property::Address, Text("http://127.0.0.1/"));
    EXPECT_EQ(window.ReadText(标签9, Property::Caption), "42");
    EXPECT_EQ(window.ReadText(超文本浏览框1, Property::Address), "http://127.0.0.1/");
}

TEST(MainWindowProperties, ANameOutsideTheTableIsIgnored) {
    MainWindow window;
    // Three past the last valid value. Writes are ignored, reads answer an empty Text, and
    // delivery finds no handler. The failing handler is installed only after the last delivery, so
    // it must simply be dropped or stored without ever running.
    const auto bogus = static_cast<Control>(kControlCount + 3);
    window.WriteProperty(bogus, Property::Caption, Text("x"));
    EXPECT_EQ(window.ReadProperty(bogus, Property::Caption), PropertyValue(Text()));
    window.Deliver(bogus, Event::Clicked);
    window.SetHandler(bogus, Event::Clicked, [](std::int32_t) { FAIL(); });
}

// --- events ------------------------------------------------------------------------------------

TEST(MainWindowEvents, HandlersRunOnTheDeliveringThreadWithTheirArgument) {
    MainWindow window;
    std::vector<std::int32_t> keys;
    std::thread::id ranOn;
    window.SetHandler(编辑框1, Event::KeyPressed, [&](std::int32_t key) {
        keys.push_back(key);
        ranOn = std::this_thread::get_id();
    });
    int created = 0;
    window.SetWindowCreatedHandler([&] { ++created; });
    // Deliver runs the handler at once on the calling thread and passes 13 and 65 through as the
    // argument. Delivering Clicked with no handler installed does nothing.
    window.Deliver(编辑框1, Event::KeyPressed, 13);
    window.Deliver(编辑框1, Event::KeyPressed, 65);
    window.Deliver(编辑框1, Event::Clicked);  // no handler for that
    window.DeliverWindowCreated();
    EXPECT_EQ(keys, (std::vector<std::int32_t>{13, 65}));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(created, 1);
}

TEST(MainWindowEvents, GreyedOutHiddenAndStoppedControlsTakeNothing) {
    MainWindow window;
    int runs = 0;
    const auto count = [&](std::int32_t) { ++runs; };
    // All cases share one window and run in order, so a case's setup carries over to the cases
    // after it; for example, 按钮2 stays enabled once enabled. Only disabled, visible and, for
    // timers, a nonzero period gate delivery; being off screen does not, as 按钮4 shows.
    const struct {
        const char* what;
        Control control;
        Event event;
        std::function<void(MainWindow&)> before;
        bool delivered;
    } cases[] = {
        {"a disabled button", 按钮2, Event::Clicked, nullptr, false},
        {"once enabled", 按钮2, Event::Clicked,
         [](MainWindow& w) { w.WriteProperty(按钮2, Property::Disabled, false); }, true},
        {"a hidden button", 按钮5, Event::Clicked, nullptr, false},
        {"once shown", 按钮5, Event::Clicked,
         [](MainWindow& w) { w.WriteProperty(按钮5, Property::Visible, true); }, true},
        {"keys in a disabled box", 编辑框1, Event::KeyPressed,
         [](MainWindow& w) { w.WriteProperty(编辑框1, Property::Disabled, true); }, false},
        {"an off-screen button", 按钮4, Event::Clicked, nullptr, true},
        {"a stopped timer", 时钟3, Event::Tick, nullptr, false},
        {"a running timer", 时钟3, Event::Tick,
         [](MainWindow& w) { w.WriteProperty(时钟3, Property::Period, 5); }, true},
        {"a timer stopped again", 时钟3, Event::Tick,
         [](MainWindow& w) { w.WriteProperty(时钟3, Property::Period, 0); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window.SetHandler(c.control, c.event, count);
        // The handler is set before the setup runs, and runs is reset after it, so only the
        // delivery below is counted.
        if (c.before) c.before(window);
        runs = 0;
        window.Deliver(c.control, c.event, 13);
        EXPECT_EQ(runs, c.delivered ? 1 : 0);
    }
}

// The handler writes to the model and delivers nested events. The nested click arrives while 按钮1
// is disabled, so it is dropped and order holds one "click". The five notices come from disabled
// on, period 100, caption "0.1", period 0 and disabled off.
TEST(MainWindowEvents, HandlersReenterTheModelAndNestDeliveries) {
    MainWindow window;
    RecordingView view;
    window.SetView(&view);
    std::vector<std::string> order;
    window.SetHandler(时钟2, Event::Tick, [&](std::int32_t) {
        order.push_back("tick");
        window.WriteProperty(标签11, Property::Caption, Text("0.1"));
    });
    window.SetHandler(按钮1, Event::Clicked, [&](std::int32_t) {
        order.push_back("click");
        window.WriteProperty(按钮1, Property::Disabled, true);
        window.WriteProperty(时钟2, Property::Period, 100);
        // What a nested wait does: deliver events that arrive meanwhile, a second click included.
        window.Deliver(时钟2, Event::Tick);
        window.Deliver(按钮1, Event::Clicked);
        EXPECT_EQ(window.ReadText(标签11, Property::Caption), "0.1");
        window.WriteProperty(时钟2, Property::Period, 0);
        window.WriteProperty(按钮1, Property::Disabled, false);
        order.push_back("done");
    });
    window.Deliver(按钮1, Event::Clicked);
    EXPECT_EQ(order, (std::vector<std::string>{"click", "tick", "done"}));
    EXPECT_EQ(view.Take().size(), 5u);
}

TEST(MainWindowEvents, AHandlerMayReplaceItselfWhileItRuns) {
    MainWindow window;
    std::string seen;
    // mine lives in the closure that SetHandler replaces and is read afterwards. The model must
    // therefore keep the running closure alive until it returns.
    window.SetHandler(按钮1, Event::Clicked, [&](std::int32_t) {
        const std::string mine = "first";  // lives in the closure being replaced
        window.SetHandler(按钮1, Event::Clicked, [&](std::int32_t) { seen += "second;"; });
        seen += mine + ";";
    });
    window.Deliver(按钮1, Event::Clicked);
    window.Deliver(按钮1, Event::Clicked);
    // Setting nullptr removes the handler, so the third delivery adds nothing.
    window.SetHandler(按钮1, Event::Clicked, nullptr);
    window.Deliver(按钮1, Event::Clicked);
    EXPECT_EQ(seen, "first;second;");
}

// --- threads -----------------------------------------------------------------------------------

TEST(MainWindowThreads, AWorkerIsServedWhileTheInterfaceThreadWaits) {
    MainWindow window;
    RecordingView view;
    window.SetView(&view);
    bool workerFinished = false;
    Text versionSeen;
    // The update check's pattern: the interface thread sits in a nested wait (or a modal box)
    // while a worker reads the version and uncovers the notice.
    window.SetHandler(按钮1, Event::Clicked, [&](std::int32_t) {
        std::promise<void> done;
        auto finished = done.get_future();
        std::thread worker([&] {
            versionSeen = window.ReadText(当前版本号, Property::Caption);
            window.WriteProperty(按钮5, Property::Visible, true);
            window.WriteProperty(标签8, Property::Width, 576);
            window.WriteProperty(标签8, Property::Height, 192);
            window.WriteProperty(标签8, Property::Visible, true);
            window.WriteProperty(超文本浏览框1, Property::Address, Text("http://127.0.0.1/n"));
            done.set_value();
        });
        workerFinished = finished.wait_for(kGenerous) == std::future_status::ready;
        worker.join();
    });
    window.Deliver(按钮1, Event::Clicked);
    ASSERT_TRUE(workerFinished);
    EXPECT_EQ(versionSeen, "v15.10.20");
    EXPECT_TRUE(window.ReadBool(按钮5, Property::Visible));
    EXPECT_TRUE(window.ReadBool(标签8, Property::Visible));
    EXPECT_EQ(window.ReadInt(标签8, Property::Width), 576);
    // Five notices: 按钮5 visible, 标签8 width, height and visible, and the address.
    EXPECT_EQ(view.Take().size(), 5u);
}

// Notify blocks until released, to hold a worker inside it.
class GateView : public WindowView {
  public:
    // Runs at most once per view. A second call would set entered again or take release's future
    // again, and std::promise throws on either.
    void Notify(Control, Property, const PropertyValue&) override {
        entered.set_value();
        release.get_future().wait();
        finished = true;
    }
    std::promise<void> entered, release;
    std::atomic<bool> finished{false};
};

TEST(MainWindowThreads, ReplacingTheViewWaitsForANotifyInProgress) {
    MainWindow window;
    GateView view;
    window.SetView(&view);
    // The worker stays inside Notify until release is set.
    std::thread worker([&] { window.WriteProperty(标签9, Property::Caption, Text("1")); });
    view.entered.get_future().wait();
    std::atomic<bool> finishedWhenReplaced{false};
    std::thread closer([&] {
        window.SetView(nullptr);
        finishedWhenReplaced = view.finished.load();
    });
    // If SetView(nullptr) returned before Notify finished, closer would read finished as false
    // during this pause.
    std::this_thread::sleep_for(20ms);  // give SetView the chance to return too early
    view.release.set_value();
    closer.join();
    worker.join();
    EXPECT_TRUE(finishedWhenReplaced);
    // Nothing reaches the old view any more.
    window.WriteProperty(标签9, Property::Caption, Text("2"));
    EXPECT_EQ(window.ReadText(标签9, Property::Caption), "2");
}

TEST(MainWindowThreads, AViewMayLetGoOfTheModelFromInsideNotify) {
    MainWindow window;
    struct Detaching : WindowView {
        MainWindow* window = nullptr;
        int notices = 0;
        // Calls SetView(nullptr) on the same thread that is inside Notify. The model must not wait
        // for that call to finish, and the second write then reaches no view, so notices stays 1.
        void Notify(Control, Property, const PropertyValue&) override {
            ++notices;
            window->SetView(nullptr);
        }
    } view;
    view.window = &window;
    window.SetView(&view);
    auto done = std::async(std::launch::async, [&] {
        window.WriteProperty(标签9, Property::Caption, Text("1"));
        window.WriteProperty(标签9, Property::Caption, Text("2"));
    });
    // Waiting with a bound turns a self-deadlock into a failure instead of a hang.
    ASSERT_EQ(done.wait_for(kGenerous), std::future_status::ready);
    EXPECT_EQ(view.notices, 1);
}

TEST(MainWindowThreads, ManyThreadsReadAndWriteWhileEventsAreDelivered) {
    MainWindow window;
    RecordingView view;
    window.SetView(&view);
    std::atomic<int> ticks{0};
    window.SetHandler(时钟2, Event::Tick, [&](std::int32_t) {
        ++ticks;
        window.WriteProperty(标签11, Property::Caption, Text(std::to_string(ticks.load())));
    });
    // Starting 时钟2 before the threads begin lets every one of the 400 ticks run its handler. No
    // worker touches 时钟2.
    window.WriteProperty(时钟2, Property::Period, 100);

    constexpr int kThreads = 8, kRounds = 400;
    std::atomic<int> tornReads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each writer's captions are one byte repeated, so a torn text would show.
            const Text mine(static_cast<std::size_t>(16 + t), static_cast<char>('a' + t));
            for (int i = 0; i < kRounds; ++i) {
                window.WriteProperty(标签3, Property::Caption, mine);
                window.WriteProperty(编辑框3, Property::Content, Text(std::to_string(i)));
                window.WriteProperty(超文本浏览框1, Property::Address, mine);
                window.WriteProperty(按钮2, Property::Disabled, i % 2 == 0);
                // 时钟3 cycles through the periods 0, 10 and 20, so stops and restarts interleave
                // between the threads.
                window.WriteProperty(时钟3, Property::Period, (i % 3) * 10);
                const Text seen = window.ReadText(标签3, Property::Caption);
                if (seen.empty() || seen.find_first_not_of(seen[0]) != Text::npos ||
                    seen.size() != 16u + static_cast<std::size_t>(seen[0] - 'a')) {
                    ++tornReads;
                }
                (void)window.ReadProperty(时钟3, Property::Period);
            }
        });
    }
    // Ticks are delivered from the test thread while the eight workers run.
    for (int i = 0; i < kRounds; ++i) window.Deliver(时钟2, Event::Tick);
    for (auto& t : threads) t.join();

    EXPECT_EQ(tornReads.load(), 0);
    EXPECT_EQ(ticks.load(), kRounds);
    EXPECT_EQ(window.ReadText(标签11, Property::Caption), std::to_string(kRounds));
    int navigations = 0;
    for (const Notice& n : view.Take()) navigations += n.property == Property::Address;
    // Every address write notifies, even a repeat, so 8 threads × 400 rounds must give exactly
    // 3200 address notices.
    EXPECT_EQ(navigations, kThreads * kRounds);
}

}  // namespace
}  // namespace torvessa
