// A desktop without a display for end-to-end tests of the features: the model's timers tick for
// real (while the user-interface thread waits or pumps, as with a real window), message boxes
// are answered from a script, and the clipboard and the default browser are recorded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "app/main_window.h"
#include "host/desktop.h"

namespace torvessa::test_support {

class HeadlessDesktop : public Desktop, public WindowView {
  public:
    explicit HeadlessDesktop(MainWindow& window);
    ~HeadlessDesktop() override;

    // Desktop
    void PumpMessages() override;
    bool SetClipboardText(const Text& text) override;
    int MessageBox(const Text& text, int flags, const Text& title) override;
    bool OpenInDefaultBrowser(const Text& address) override;
    void WaitForEvents(std::uint32_t timeoutMs) override;
    void Wake() override;

    // WindowView: follows timer periods and records navigations.
    void Notify(Control control, Property property, const PropertyValue& written) override;

    // Runs the loop for a while: ticks are delivered as they fall due.
    void RunFor(std::chrono::milliseconds duration);

    struct Box {
        Text text;
        int flags;
        Text title;
    };
    std::vector<Box> boxes;
    std::deque<int> answers;  // answers for the next boxes; OK (0) when empty
    std::vector<Text> clipboard;
    std::vector<Text> opened;
    std::vector<Text> navigations;

  private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        std::int32_t period = 0;
        Clock::time_point due;
    };
    Clock::time_point NextDue();

    MainWindow& window_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool awake_ = false;
    std::map<Control, Timer> timers_;
};

}  // namespace torvessa::test_support
