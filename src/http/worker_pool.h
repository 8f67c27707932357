// Worker threads for the threaded request, kept for reuse: starting a thread costs more than a
// small request on loopback. A job never waits for a free worker; a new thread is started then.
#pragma once

#include <functional>

namespace torvessa {

// Runs the job on a worker thread, detached from the caller. False when no thread could be had.
bool RunOnWorker(std::function<void()> job);

}  // namespace torvessa
