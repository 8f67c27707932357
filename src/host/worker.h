// The program's one small concurrency toolkit: starting a detached thread, a pool of reusable
// workers, a value handed once from one thread to another, and the wait of the user-interface
// thread for a job on a worker while it keeps dispatching events. No Qt here: the logic, the Qt
// layer and the tests share it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "host/event_pump.h"

namespace torvessa {

// Starts the routine on a new thread that nobody joins and returns at once. False when no thread
// could be made; the routine then never runs.
bool StartDetachedThread(std::function<void()> routine);

// Runs the job on a pooled worker thread, detached from the caller. Idle workers are kept for the
// next job, since starting a thread costs more than a small request on loopback; a job never
// waits for a free worker, a new thread is started then. False when no thread could be had.
bool RunOnWorker(std::function<void()> job);

// A value handed once from one thread to another: the mutex, condition and flag that every such
// hand-over needs, in one place. Both sides hold it through a std::shared_ptr, so the side that
// stops waiting frees nothing the other side still writes to.
template <typename T>
class Handoff {
  public:
    // Hands the value over and wakes the waiting side. Only the first value counts.
    void Deliver(T value) {
        {
            const std::lock_guard lock(mutex_);
            if (value_) return;
            value_.emplace(std::move(value));
            if (onDelivered_) onDelivered_();
        }
        delivered_.notify_all();
    }

    // Whether the value has arrived; never waits.
    bool Delivered() const {
        const std::lock_guard lock(mutex_);
        return value_.has_value();
    }

    // Waits until the value arrives or the time-out passes; true when it has arrived.
    bool WaitFor(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return delivered_.wait_for(lock, timeout, [this] { return value_.has_value(); });
    }

    // Waits for the value as long as it takes, and takes it.
    T Take() {
        std::unique_lock lock(mutex_);
        delivered_.wait(lock, [this] { return value_.has_value(); });
        return std::move(*value_);
    }

    // Called by Deliver, under the hand-off's lock, when the value arrives: how a waiter that
    // sleeps elsewhere (in an event pump) is woken. The waiter clears it (nullptr) before it
    // leaves; from then on it is never called.
    void OnDelivered(std::function<void()> notify) {
        const std::lock_guard lock(mutex_);
        onDelivered_ = std::move(notify);
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable delivered_;
    std::optional<T> value_;
    std::function<void()> onDelivered_;
};

namespace detail {
// The wait of RunOnWorkerWhilePumping: true when done() held first, false on the time-out.
// sleepWithoutPump sleeps when there is no pump, until the job ends or its argument passes.
bool WaitWhilePumping(EventPump* pump, std::int64_t timeoutMs, const std::function<bool()>& done,
                      const std::function<void(std::chrono::milliseconds)>& sleepWithoutPump);
}  // namespace detail

// Runs the job on a worker while the calling (user-interface) thread waits for it and dispatches
// the pump's events after every wake-up, so that timers and handlers run nested in the wait.
// Each sleep is given the whole time-out, not the remainder, and ends early when the job ends or
// an event arrives; after each wake-up the time-out is tested first, so a job that ends just as
// it passes counts as too late. Without a pump the thread only sleeps. When the wait ends,
// whatever ended it, the job's stop token is requested, so a job that asks it gives up early.
// Answers the job's result, or nullopt on the time-out (also when no worker could be had). A job
// left behind runs to its end, and its result is dropped with the last reference to it.
template <typename T>
std::optional<T> RunOnWorkerWhilePumping(EventPump* pump, std::int64_t timeoutMs,
                                         std::function<T(std::stop_token)> job) {
    auto handoff = std::make_shared<Handoff<T>>();
    if (pump != nullptr) handoff->OnDelivered([pump] { pump->Wake(); });
    std::stop_source stop;
    const bool started = RunOnWorker([handoff, token = stop.get_token(), work = std::move(job)] {
        handoff->Deliver(work(token));
    });
    const bool done = detail::WaitWhilePumping(
        pump, timeoutMs, [&] { return started && handoff->Delivered(); },
        [&](std::chrono::milliseconds timeout) { handoff->WaitFor(timeout); });
    // The pump may be gone once the caller returns: a job that ends later wakes nobody.
    handoff->OnDelivered(nullptr);
    stop.request_stop();  // no effect on a job that has ended
    if (!done) return std::nullopt;
    return handoff->Take();
}

}  // namespace torvessa
