// The headless desktop's loop: timers due are ticked on the thread that pumps.
#include "headless_desktop.h"

#include <algorithm>

namespace torvessa::test_support {

// Becomes the window's view and the installed desktop. The destructor undoes both in reverse
// order.
HeadlessDesktop::HeadlessDesktop(MainWindow& window) : window_(window) {
    window_.SetView(this);
    InstallDesktop(this);
}

HeadlessDesktop::~HeadlessDesktop() {
    InstallDesktop(nullptr);
    window_.SetView(nullptr);
}

// A Period write re-arms that control's timer from now, with a negative period counted as 0 for
// the due time. For example, a period of 5000 written at time t is due at t + 5000 ms. An Address
// write is recorded as a navigation.
void HeadlessDesktop::Notify(Control control, Property property, const PropertyValue& written) {
    const std::lock_guard lock(mutex_);
    if (property == Property::Period) {
        const auto period = std::get<std::int32_t>(written);
        Timer& timer = timers_[control];
        timer.period = period;
        timer.due = Clock::now() + std::chrono::milliseconds(std::max(period, 0));
    } else if (property == Property::Address) {
        navigations.push_back(std::get<Text>(written));
    }
}

// The earliest due time among timers with a positive period, or time_point::max when there is
// none. The caller must hold mutex_.
HeadlessDesktop::Clock::time_point HeadlessDesktop::NextDue() {
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [control, timer] : timers_) {
        if (timer.period > 0) next = std::min(next, timer.due);
    }
    return next;
}

void HeadlessDesktop::PumpMessages() {
    // Each due timer ticks once; a tick that could not be taken in time is not made up.
    std::vector<Control> due;
    {
        const std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        for (auto& [control, timer] : timers_) {
            if (timer.period > 0 && timer.due <= now) {
                due.push_back(control);
                // Rescheduled from now, not from the old due time, so a late pump shifts the later
                // ticks.
                timer.due = now + std::chrono::milliseconds(timer.period);
            }
        }
    }
    // Delivered after the lock is released: a tick handler may write Period, and that calls
    // Notify, which locks mutex_ again.
    for (const Control control : due) window_.Deliver(control, Event::Tick);
}

void HeadlessDesktop::WaitForEvents(std::uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    // The wait never runs past the next due timer, so a long timeout cannot delay a tick. Wake
    // ends it early.
    const auto deadline = std::min(Clock::now() + std::chrono::milliseconds(timeoutMs), NextDue());
    woken_.wait_until(lock, deadline, [this] { return awake_; });
    // Cleared so that one Wake ends one wait.
    awake_ = false;
}

void HeadlessDesktop::Wake() {
    const std::lock_guard lock(mutex_);
    awake_ = true;
    woken_.notify_all();
}

void HeadlessDesktop::RunFor(std::chrono::milliseconds duration) {
    const auto end = Clock::now() + duration;
    // Each round waits at most the time left, then delivers whatever has fallen due.
    while (Clock::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        WaitForEvents(static_cast<std::uint32_t>(std::max<std::int64_t>(left.count(), 0)));
        PumpMessages();
    }
}

bool HeadlessDesktop::SetClipboardText(const Text& text) {
    clipboard.push_back(text);
    return true;
}

// Returns the next scripted answer, or kBoxOk once the script is used up.
int HeadlessDesktop::MessageBox(const Text& text, int flags, const Text& title) {
    boxes.push_back({text, flags, title});
    if (answers.empty()) return kBoxOk;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

bool HeadlessDesktop::OpenInDefaultBrowser(const Text& address) {
    opened.push_back(address);
    return true;
}

}  // namespace torvessa::test_support
