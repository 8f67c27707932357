// A desktop without a window for the request tests: it waits on a condition variable and counts
// the events the requests ask to have dispatched.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "host/desktop.h"

namespace torvessa::test_support {

class CountingDesktop : public Desktop {
  public:
    void PumpMessages() override { ++pumps; }
    bool SetClipboardText(const Text&) override { return false; }
    int MessageBox(const Text&, int, const Text&) override { return kBoxOk; }
    bool OpenInDefaultBrowser(const Text&) override { return false; }
    void WaitForEvents(std::uint32_t timeoutMs) override {
        ++waits;
        std::unique_lock lock(mutex_);
        woken_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return awake_; });
        awake_ = false;
    }
    void Wake() override {
        const std::lock_guard lock(mutex_);
        awake_ = true;
        woken_.notify_all();
    }
    std::atomic<int> pumps{0};
    std::atomic<int> waits{0};

  private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool awake_ = false;
};

}  // namespace torvessa::test_support
