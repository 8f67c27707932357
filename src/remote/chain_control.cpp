// One lock and one condition variable for the whole family: steps are few and short-lived, and
// the stop must reach a step in a pause without any polling.
#include "remote/chain_control.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "remote/start_thread.h"

namespace torvessa {
namespace {

std::mutex gMutex;
std::condition_variable gChanged;  // a stop, or a step ended
ChainGeneration gGeneration = 0;
int gAlive = 0;
std::uint64_t gStarted = 0;

void StepEnded() {
    const std::lock_guard lock(gMutex);
    --gAlive;
    // Notified under the lock: a waiter may return and its caller tear down at once.
    gChanged.notify_all();
}

}  // namespace

ChainGeneration CurrentChainGeneration() {
    const std::lock_guard lock(gMutex);
    return gGeneration;
}

bool ChainStopped(ChainGeneration generation) {
    const std::lock_guard lock(gMutex);
    return generation != gGeneration;
}

bool PauseUnlessStopped(ChainGeneration generation, std::chrono::milliseconds pause) {
    std::unique_lock lock(gMutex);
    return !gChanged.wait_for(lock, pause, [generation] { return generation != gGeneration; });
}

void StartChainStep(ChainGeneration generation, std::function<void()> step) {
    {
        const std::lock_guard lock(gMutex);
        if (generation != gGeneration) return;
        ++gAlive;
        ++gStarted;
    }
    const bool started = StartThread([step = std::move(step)] {
        step();
        StepEnded();
    });
    if (!started) StepEnded();
}

void StopRemoteChain() {
    const std::lock_guard lock(gMutex);
    ++gGeneration;
    gChanged.notify_all();
}

bool WaitForRemoteChain(std::chrono::milliseconds timeout) {
    std::unique_lock lock(gMutex);
    return gChanged.wait_for(lock, timeout, [] { return gAlive == 0; });
}

std::uint64_t RemoteStepsStarted() {
    const std::lock_guard lock(gMutex);
    return gStarted;
}

}  // namespace torvessa
