// The installed desktop and the services that reach it.
#include "host/desktop.h"

#include <atomic>

namespace torvessa {
namespace {
// Atomic, so worker threads calling the services below read it safely while main installs or
// removes it.
std::atomic<Desktop*> installed{nullptr};
}  // namespace

void InstallDesktop(Desktop* desktop) {
    installed.store(desktop);
    // The desktop doubles as the event pump; null clears both.
    InstallEventPump(desktop);
}

Desktop* InstalledDesktop() { return installed.load(); }

bool SetClipboardText(const Text& text) {
    Desktop* desktop = installed.load();
    return desktop != nullptr && desktop->SetClipboardText(text);
}

int MessageBox(const Text& text, int flags, const Text& title) {
    Desktop* desktop = installed.load();
    // With no desktop the box answers kBoxOk, as if closed with OK.
    return desktop == nullptr ? kBoxOk : desktop->MessageBox(text, flags, title);
}

}  // namespace torvessa
