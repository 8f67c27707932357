// Detached threads on std::thread.
#include "remote/start_thread.h"

#include <system_error>
#include <thread>
#include <utility>

namespace torvessa {

bool StartThread(std::function<void()> routine) {
    try {
        std::thread(std::move(routine)).detach();
        return true;
    } catch (const std::system_error&) {
        // Out of threads: the caller carries on as if the routine had run and found nothing.
        return false;
    }
}

}  // namespace torvessa
