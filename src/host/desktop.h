// What the logic asks of the desktop: the event pump, the clipboard, the message box and the
// default browser. The Qt layer implements it; tests use small fakes.
#pragma once

#include <cstdint>

#include "host/event_pump.h"
#include "text/text.h"

namespace torvessa {

// Message-box answers: the number of the button that closed the box.
enum MessageBoxResult : int {
    kBoxOk = 0,
    kBoxCancel = 1,
    kBoxAbort = 2,
    kBoxRetry = 3,
    kBoxIgnore = 4,
    kBoxYes = 5,
    kBoxNo = 6,
};

// Style bits as the logic passes them.
enum MessageBoxFlags : int {
    kBoxYesNo = 0x4,
    kBoxIconQuestion = 0x20,
    kBoxIconInformation = 0x40,
    kBoxSystemModal = 0x1000,
    kBoxTaskModal = 0x2000,
};

// The desktop is the window's event pump (PumpMessages, WaitForEvents, Wake) as well.
class Desktop : public EventPump {
  public:
    ~Desktop() override = default;

    // Replaces the clipboard's contents with the text; false when the clipboard is unavailable.
    virtual bool SetClipboardText(const Text& text) = 0;

    // Shows a modal box without owner and answers the MessageBoxResult of the closing button.
    // An empty title shows as "信息：". Callable from any thread; a box shown from a worker thread
    // blocks that thread only and leaves the main window usable.
    virtual int MessageBox(const Text& text, int flags, const Text& title) = 0;

    // Opens an http, https or ftp address in the default browser; anything else is refused.
    virtual bool OpenInDefaultBrowser(const Text& address) = 0;
};

// The program has one desktop; main installs it before the window opens, and with it the event
// pump (InstallDesktop(nullptr) removes both). Until then, and in programs without a window, the
// services below do nothing and answer as a desktop without a clipboard or a person at the screen
// would.
void InstallDesktop(Desktop* desktop);
Desktop* InstalledDesktop();

// The services by the names the logic uses (PumpMessages comes with the event pump).
bool SetClipboardText(const Text& text);
int MessageBox(const Text& text, int flags, const Text& title);

}  // namespace torvessa
