// The update check's steps as a family of threads: which run is current, how many steps are
// alive, and the stop that ends every run and cuts its pauses short.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace torvessa {

// Every run of the chain belongs to the generation current when it began. A stop moves on to the
// next generation, so the steps of earlier runs end at their next look while new runs go ahead.
using ChainGeneration = std::uint64_t;

ChainGeneration CurrentChainGeneration();
bool ChainStopped(ChainGeneration generation);

// Sleeps for the pause; returns early, with false, when the generation is stopped.
bool PauseUnlessStopped(ChainGeneration generation, std::chrono::milliseconds pause);

// Starts the step on a thread of its own with StartThread, counted as alive until it returns;
// does nothing when the generation is already stopped.
void StartChainStep(ChainGeneration generation, std::function<void()> step);

// Ends every run started so far: pauses end at once, and each step returns at its next look
// instead of starting another request, step or message box. Main calls it on exit.
void StopRemoteChain();

// True once no step is alive, false when the time-out passed first.
bool WaitForRemoteChain(std::chrono::milliseconds timeout);

// Steps started since the process began.
std::uint64_t RemoteStepsStarted();

}  // namespace torvessa
