// The desktop services on Qt: dispatching pending events, the wait for a worker, message boxes
// from any thread, the clipboard and the default browser.
#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "host/desktop.h"

class QMessageBox;

namespace torvessa {

class QtDesktop final : public QObject, public Desktop {
    Q_OBJECT
  public:
    // Create on the thread that runs the window, after the application object.
    QtDesktop();
    ~QtDesktop() override;

    void PumpMessages() override;
    bool SetClipboardText(const Text& text) override;
    int MessageBox(const Text& text, int flags, const Text& title) override;
    bool OpenInDefaultBrowser(const Text& address) override;
    void WaitForEvents(std::uint32_t timeoutMs) override;
    void Wake() override;

    // True for the addresses that may be handed to the default browser.
    static bool IsBrowsableAddress(const Text& address);

    // Builds the box that MessageBox shows; exposed so that it can be inspected without showing.
    static QMessageBox* CreateBox(const Text& text, int flags, const Text& title,
                                  Qt::WindowModality modality = Qt::NonModal);

  private:
    bool OnGuiThread() const;

    std::atomic<bool> woken_{false};
    std::mutex wakeMutex_;
    std::condition_variable wakeSignal_;
};

// The answer of a box: the MessageBoxResult of the button that closed it, 0 when none did.
int AnswerOf(const QMessageBox& box);

}  // namespace torvessa
