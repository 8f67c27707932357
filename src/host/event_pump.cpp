// The installed event pump.
#include "host/event_pump.h"

#include <atomic>

namespace torvessa {
namespace {
std::atomic<EventPump*> installed{nullptr};
}  // namespace

void InstallEventPump(EventPump* pump) { installed.store(pump); }

EventPump* InstalledEventPump() { return installed.load(); }

void PumpMessages() {
    // Loaded once, so the null test and the call use the same pump even if another thread
    // reinstalls one.
    if (EventPump* pump = installed.load()) pump->PumpMessages();
}

}  // namespace torvessa
