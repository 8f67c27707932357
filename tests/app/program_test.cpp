// Start-up and shut-down: the global state and its exit hook, the window-created handler, Enter
// in the address box, the inert music button, and RunProgram driven by a host without a desktop.
#include "app/program.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "text/gbk_literal.h"

namespace torvessa {
namespace {

using enum Control;

class CountingView : public WindowView {
  public:
    void Notify(Control control, Property property, const PropertyValue& written) override {
        std::lock_guard lock(mutex_);
        notices.push_back({control, property, written});
    }
    struct Notice {
        Control control;
        Property property;
        PropertyValue written;
    };
    std::mutex mutex_;
    std::vector<Notice> notices;
};

// Every property of every control, as a reader would see it.
std::vector<PropertyValue> Snapshot(const MainWindow& window) {
    std::vector<PropertyValue> all;
    for (int c = 0; c < kControlCount; ++c) {
        for (int p = 0; p <= static_cast<int>(Property::Period); ++p) {
            all.push_back(window.ReadProperty(static_cast<Control>(c), static_cast<Property>(p)));
        }
    }
    return all;
}

TEST(Globals, StartEmptyAndAreReleasedOnce) {
    InitGlobals();
    const std::shared_ptr<Globals> held = CurrentGlobals();  // as a worker of the update check
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->sharedRegex.MatchCount(), 0);
    EXPECT_EQ(held->sharedRegex.GetPattern(), "");
    EXPECT_EQ(held->sharedRegex.SubMatchText(1, 1), "");
    EXPECT_TRUE(held->downloadAddress.empty());
    EXPECT_TRUE(held->newVersionUrl.empty());
    EXPECT_TRUE(held->configFields.empty());
    EXPECT_TRUE(held->updateNoteWords.empty());

    held->newVersionUrl = "http://127.0.0.1/new";
    ASSERT_TRUE(held->sharedRegex.Create(Gbk("v(\\d+)")));
    ReleaseGlobals();
    EXPECT_EQ(CurrentGlobals(), nullptr);
    // The worker's copy outlives the hook; a second run of the hook frees nothing under it.
    ReleaseGlobals();
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(held->sharedRegex.FindMatches("v15"), 1);
    EXPECT_EQ(held->newVersionUrl, "http://127.0.0.1/new");
}

TEST(Globals, AFreshStartBeginsEmptyAgain) {
    InitGlobals();
    CurrentGlobals()->downloadAddress = "http://127.0.0.1/x";
    InitGlobals();
    EXPECT_TRUE(CurrentGlobals()->downloadAddress.empty());
    ReleaseGlobals();
}

TEST(WindowHandlers, WindowCreatedStartsTheCounterTimerOnce) {
    MainWindow window;
    CountingView view;
    window.SetView(&view);
    InstallWindowHandlers(window, nullptr);
    window.DeliverWindowCreated();
    EXPECT_EQ(window.ReadInt(时钟1, Property::Period), 1200);
    ASSERT_EQ(view.notices.size(), 1u);
    EXPECT_EQ(view.notices[0].control, 时钟1);
    EXPECT_EQ(view.notices[0].written, PropertyValue(std::int32_t{1200}));
    EXPECT_EQ(window.ReadInt(时钟2, Property::Period), 0);
}

TEST(WindowHandlers, OnlyEnterInTheAddressBoxResolves) {
    const struct {
        std::int32_t key;
        int runs;
    } cases[] = {{13, 1}, {10, 0}, {32, 0}, {65, 0}, {0, 0}, {-13, 0}, {13 + 256, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        MainWindow window;
        int runs = 0;
        InstallWindowHandlers(window, [&] { ++runs; });
        window.Deliver(编辑框1, Event::KeyPressed, c.key);
        EXPECT_EQ(runs, c.runs);
        // Keys elsewhere never resolve.
        window.Deliver(编辑框3, Event::KeyPressed, c.key);
        EXPECT_EQ(runs, c.runs);
    }
}

TEST(WindowHandlers, EnterAndTheButtonRunOneCommandThatCannotStartTwice) {
    MainWindow window;
    int runs = 0;
    // The resolve command greys out its controls before it waits; events delivered during the
    // wait find them greyed out.
    InstallWindowHandlers(window, [&] {
        ++runs;
        window.WriteProperty(按钮1, Property::Disabled, true);
        window.WriteProperty(编辑框1, Property::Disabled, true);
        window.Deliver(编辑框1, Event::KeyPressed, kEnterKey);
        window.Deliver(按钮1, Event::Clicked);
        window.WriteProperty(按钮1, Property::Disabled, false);
        window.WriteProperty(编辑框1, Property::Disabled, false);
    });
    window.Deliver(编辑框1, Event::KeyPressed, kEnterKey);
    EXPECT_EQ(runs, 1);
    window.Deliver(按钮1, Event::Clicked);
    EXPECT_EQ(runs, 2);
}

TEST(WindowHandlers, TheMusicButtonDoesNothing) {
    MainWindow window;
    CountingView view;
    int runs = 0;
    InstallWindowHandlers(window, [&] { ++runs; });
    window.SetView(&view);
    const auto before = Snapshot(window);
    window.Deliver(按钮4, Event::Clicked);
    EXPECT_EQ(Snapshot(window), before);
    EXPECT_TRUE(view.notices.empty());
    EXPECT_EQ(runs, 0);
}

// Shows nothing: creation completes at once, and the loop is whatever the test makes it.
class FakeHost : public ProgramHost {
  public:
    std::function<void(MainWindow&)> loop;
    MainWindow* shown = nullptr;
    void ShowWindow(MainWindow& window) override {
        shown = &window;
        window.DeliverWindowCreated();
    }
    void RunEventLoop() override {
        if (loop) loop(*shown);
    }
};

TEST(RunProgram, RunsTheWindowThenTheExitHook) {
    MainWindow window;
    FakeHost host;
    int resolves = 0;
    std::shared_ptr<Globals> workerCopy;
    std::thread worker;
    host.loop = [&](MainWindow& shown) {
        EXPECT_EQ(&shown, &window);
        EXPECT_EQ(shown.ReadInt(时钟1, Property::Period), 1200);
        shown.Deliver(编辑框1, Event::KeyPressed, kEnterKey);
        // An update-check worker still runs when the window closes.
        workerCopy = CurrentGlobals();
        ASSERT_NE(workerCopy, nullptr);
        worker = std::thread([copy = workerCopy] { copy->newVersionUrl = "http://127.0.0.1/v"; });
    };
    EXPECT_EQ(RunProgram(host, window, [&] { ++resolves; }), 0);
    EXPECT_EQ(resolves, 1);
    EXPECT_EQ(CurrentGlobals(), nullptr);
    worker.join();
    EXPECT_EQ(workerCopy->newVersionUrl, "http://127.0.0.1/v");
    EXPECT_EQ(workerCopy.use_count(), 1);
}

TEST(RunProgram, TheExitHookRunsWhenTheLoopLeavesByAnException) {
    MainWindow window;
    FakeHost host;
    host.loop = [](MainWindow&) { throw std::runtime_error("loop failed"); };
    EXPECT_THROW(RunProgram(host, window, nullptr), std::runtime_error);
    EXPECT_EQ(CurrentGlobals(), nullptr);
}

}  // namespace
}  // namespace torvessa
