// StartThread: a routine on a new detached thread that nobody waits for.
#pragma once

#include <functional>

namespace torvessa {

// Starts the routine on a new thread and returns at once; the thread is detached. False when no
// thread could be made, in which case the routine never runs.
bool StartThread(std::function<void()> routine);

}  // namespace torvessa
