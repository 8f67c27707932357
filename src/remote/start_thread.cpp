// StartThread on the toolkit's one routine for detached threads.
#include "remote/start_thread.h"

#include <utility>

#include "host/worker.h"

namespace torvessa {

bool StartThread(std::function<void()> routine) { return StartDetachedThread(std::move(routine)); }

}  // namespace torvessa
