// What a wait on the user-interface thread asks of the host: dispatch the events already there,
// sleep until something happens, and be woken from another thread. The desktop is one; a wait
// that needs nothing else asks for this and no more.
#pragma once

#include <cstdint>

namespace torvessa {

class EventPump {
  public:
    virtual ~EventPump() = default;

    // Dispatches every event already waiting for the calling thread; never waits.
    virtual void PumpMessages() = 0;

    // Blocks the user-interface thread until Wake() is called (from any thread), a window event
    // arrives, or timeoutMs passes, whichever is first. Never polls.
    virtual void WaitForEvents(std::uint32_t timeoutMs) = 0;

    // Ends a WaitForEvents in progress, or makes the next one return at once.
    virtual void Wake() = 0;
};

// The pump of the program's window: the installed desktop's (InstallDesktop installs it here
// too), or one installed on its own; null in programs without a window.
void InstallEventPump(EventPump* pump);
EventPump* InstalledEventPump();

// Dispatches the installed pump's pending events; does nothing without one.
void PumpMessages();

}  // namespace torvessa
