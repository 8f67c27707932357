// Detached threads, the worker pool and the pumping wait, on std::thread.
#include "host/worker.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <system_error>
#include <thread>

#include "text/uptime.h"

namespace torvessa {
namespace {

constexpr int kMostIdle = 4;

// Idle workers wait for the next job; a few are kept, the rest end.
class WorkerPool {
  public:
    bool Run(std::function<void()> job) {
        std::unique_lock lock(mutex_);
        jobs_.push_back(std::move(job));
        if (idle_ >= static_cast<int>(jobs_.size())) {
            lock.unlock();
            ready_.notify_one();
            return true;
        }
        if (!StartDetachedThread([this] { Work(); })) {
            jobs_.pop_back();
            return false;
        }
        return true;
    }

  private:
    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (!jobs_.empty()) {
                std::function<void()> job = std::move(jobs_.front());
                jobs_.pop_front();
                lock.unlock();
                job();
                job = nullptr;  // whatever the job holds goes before the worker waits again
                lock.lock();
            }
            if (idle_ >= kMostIdle) return;
            ++idle_;
            ready_.wait(lock, [this] { return !jobs_.empty(); });
            --idle_;
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    int idle_ = 0;
};

}  // namespace

bool StartDetachedThread(std::function<void()> routine) {
    try {
        std::thread(std::move(routine)).detach();
        return true;
    } catch (const std::system_error&) {
        // Out of threads: the caller carries on as if the routine had run and found nothing.
        return false;
    }
}

bool RunOnWorker(std::function<void()> job) {
    // Never destroyed: workers may still be running when the program ends.
    static auto* pool = new WorkerPool();
    return pool->Run(std::move(job));
}

namespace detail {

bool WaitWhilePumping(EventPump* pump, std::int64_t timeoutMs, const std::function<bool()>& done,
                      const std::function<void(std::chrono::milliseconds)>& sleepWithoutPump) {
    const std::uint32_t start = UptimeMs();
    const auto waitMs = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(timeoutMs, 0, std::numeric_limits<std::uint32_t>::max()));
    for (;;) {
        if (pump != nullptr) {
            pump->WaitForEvents(waitMs);
        } else {
            sleepWithoutPump(std::chrono::milliseconds(waitMs));
        }
        const std::uint32_t elapsed = UptimeMs() - start;
        const bool timedOut = static_cast<std::int64_t>(elapsed) >= timeoutMs;
        if (pump != nullptr) pump->PumpMessages();
        if (timedOut) return false;
        if (done()) return true;
    }
}

}  // namespace detail
}  // namespace torvessa
