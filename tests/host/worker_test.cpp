// The concurrency toolkit: detached threads, the pool, the hand-off, and the wait that keeps
// dispatching events while a job runs on a worker.
#include "host/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/event_pump.h"

namespace torvessa {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A pump without a window: it sleeps on a condition variable and counts what it is asked.
class CountingPump : public EventPump {
  public:
    // Each call only counts; nothing is dispatched, so the tests can compare this count with the
    // waits.
    void PumpMessages() override { ++pumps; }
    // Blocks until Wake is called or the time-out passes, whichever comes first, and counts each
    // call.
    void WaitForEvents(std::uint32_t timeoutMs) override {
        ++waits;
        std::unique_lock lock(mutex_);
        // The predicate makes a Wake that came before the wait began end it at once, and it keeps
        // a spurious wake-up from ending it early.
        woken_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return awake_; });
        // Clearing the flag makes one Wake end only one wait, so the next call blocks again.
        awake_ = false;
    }
    // The flag is set under the same mutex the waiter checks it with, so a waiter between its
    // check and its sleep cannot miss the wake.
    void Wake() override {
        ++wakes;
        const std::lock_guard lock(mutex_);
        awake_ = true;
        woken_.notify_all();
    }
    // The counters are atomic because the worker and the test's own threads change them while the
    // test thread reads them.
    std::atomic<int> pumps{0};
    std::atomic<int> waits{0};
    std::atomic<int> wakes{0};

  private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool awake_ = false;
};

TEST(DetachedThread, RunsTheRoutineOnAnotherThread) {
    auto ran = std::make_shared<Handoff<std::thread::id>>();
    // Each side holds a copy of the shared pointer, so the hand-off lives until both are done with
    // it.
    ASSERT_TRUE(StartDetachedThread([ran] { ran->Deliver(std::this_thread::get_id()); }));
    // Take blocks until the routine has delivered its thread's id.
    EXPECT_NE(ran->Take(), std::this_thread::get_id());
}

TEST(WorkerPool, RunsEveryJobEvenWhenManyComeAtOnce) {
    constexpr int kJobs = 32;
    auto done = std::make_shared<std::atomic<int>>(0);
    auto all = std::make_shared<Handoff<bool>>();
    for (int i = 0; i < kJobs; ++i) {
        ASSERT_TRUE(RunOnWorker([done, all] {
            std::this_thread::sleep_for(1ms);
            // The atomic increment hands each job a different count, so only the job that reaches
            // 32 delivers, and it does so once.
            if (++*done == kJobs) all->Deliver(true);
        }));
    }
    // WaitFor answers false if nothing is delivered within 10 s, which bounds the test if a job is
    // lost.
    EXPECT_TRUE(all->WaitFor(10s));
    EXPECT_EQ(done->load(), kJobs);
}

TEST(Handoff, TheFirstValueCountsAndWakesTheWaiter) {
    auto handoff = std::make_shared<Handoff<int>>();
    EXPECT_FALSE(handoff->Delivered());
    // With nothing delivered, WaitFor gives up after 10 ms and answers false.
    EXPECT_FALSE(handoff->WaitFor(10ms));
    std::atomic<int> notified{0};
    handoff->OnDelivered([&notified] { ++notified; });
    std::thread giver([handoff] {
        std::this_thread::sleep_for(20ms);
        handoff->Deliver(7);
        // The second value is dropped: Take still answers 7, and the callback has run only once.
        handoff->Deliver(8);
    });
    EXPECT_EQ(handoff->Take(), 7);
    giver.join();
    EXPECT_TRUE(handoff->Delivered());
    EXPECT_EQ(notified.load(), 1);
}

TEST(RunOnWorkerWhilePumping, AnswersTheJobsResultAndWakesThePump) {
    CountingPump pump;
    const std::thread::id caller = std::this_thread::get_id();
    const std::optional<bool> otherThread = RunOnWorkerWhilePumping<bool>(
        &pump, 10000, [caller](std::stop_token) { return std::this_thread::get_id() != caller; });
    ASSERT_TRUE(otherThread.has_value());
    EXPECT_TRUE(*otherThread);
    // The worker wakes the pump once, when the job ends.
    EXPECT_EQ(pump.wakes.load(), 1);
    EXPECT_GE(pump.waits.load(), 1);
    // Each wait for events is followed by one dispatch, so the two counts stay equal.
    EXPECT_EQ(pump.pumps.load(), pump.waits.load());  // events dispatched after every wake-up
}

TEST(RunOnWorkerWhilePumping, EventsAreDispatchedWhileTheJobRuns) {
    CountingPump pump;
    std::atomic<bool> stop{false};
    std::thread events([&] {  // another thread's events wake the waiting thread now and then
        while (!stop) {
            pump.Wake();
            std::this_thread::sleep_for(5ms);
        }
    });
    const std::optional<int> answer =
        RunOnWorkerWhilePumping<int>(&pump, 10000, [](std::stop_token) {
            std::this_thread::sleep_for(200ms);
            return 42;
        });
    stop = true;
    events.join();
    EXPECT_EQ(answer, 42);
    // The job's 200 ms, with a wake every 5 ms, gives about 40 dispatches; more than 5 leaves room
    // for a slow scheduler.
    EXPECT_GT(pump.pumps.load(), 5);
}

// On the time-out the wait answers nothing, asks the job to stop, and leaves it to end alone;
// the job's result then goes nowhere.
TEST(RunOnWorkerWhilePumping, ATimeOutAsksTheJobToStop) {
    CountingPump counting;
    // The same case runs with a pump and with none, so both ways of waiting are checked.
    for (EventPump* pump : {static_cast<EventPump*>(&counting), static_cast<EventPump*>(nullptr)}) {
        SCOPED_TRACE(pump == nullptr ? "without a pump" : "with a pump");
        auto stopped = std::make_shared<Handoff<bool>>();
        const auto start = Clock::now();
        const std::optional<int> answer =
            RunOnWorkerWhilePumping<int>(pump, 200, [stopped](std::stop_token token) {
                while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
                // The job delivers only after it has seen the stop request, so the later WaitFor
                // shows that the request reached it.
                stopped->Deliver(true);
                return 1;
            });
        const auto waited = Clock::now() - start;
        EXPECT_FALSE(answer.has_value());
        // The 10 ms below the 200 ms time-out allows for how the clock is read.
        EXPECT_GE(waited, 190ms);
        EXPECT_LT(waited, 5s);
        EXPECT_TRUE(stopped->WaitFor(5s));
    }
}

// A time-out of 0 answers at once, even when the job would be quick.
TEST(RunOnWorkerWhilePumping, ATimeOutOfZeroAnswersAtOnce) {
    CountingPump pump;
    // An empty optional converts to false, so each of these checks says that no answer came.
    EXPECT_FALSE(RunOnWorkerWhilePumping<int>(&pump, 0, [](std::stop_token) { return 1; }));
    EXPECT_FALSE(RunOnWorkerWhilePumping<int>(nullptr, 0, [](std::stop_token) { return 1; }));
    // A negative time-out is treated like 0.
    EXPECT_FALSE(RunOnWorkerWhilePumping<int>(nullptr, -5, [](std::stop_token) { return 1; }));
}

TEST(RunOnWorkerWhilePumping, WithoutAPumpTheThreadSleepsUntilTheJobEnds) {
    const auto start = Clock::now();
    const std::optional<int> answer =
        RunOnWorkerWhilePumping<int>(nullptr, 10000, [](std::stop_token) {
            std::this_thread::sleep_for(50ms);
            return 3;
        });
    EXPECT_EQ(answer, 3);
    // With no pump, the thread still returns soon after the 50 ms job ends.
    EXPECT_LT(Clock::now() - start, 5s);
}

TEST(EventPump, TheInstalledPumpDispatches) {
    EXPECT_EQ(InstalledEventPump(), nullptr);
    PumpMessages();  // nothing installed: nothing happens
    CountingPump pump;
    InstallEventPump(&pump);
    PumpMessages();
    EXPECT_EQ(pump.pumps.load(), 1);
    EXPECT_EQ(InstalledEventPump(), &pump);
    // Removing the pump leaves none installed for later tests, which rely on that.
    InstallEventPump(nullptr);
}

}  // namespace
}  // namespace torvessa
