// The browser box: the web engine lives in a module of its own, loaded the first time an address
// is written, so a window that never browses never maps the engine.
#pragma once

#include <QString>
#include <memory>

class QWidget;

namespace torvessa {

class BrowserBoxModule;

class BrowserBoxLoader {
  public:
    // host: the browser box's widget (off-screen, 32 x 32); the engine's view is put into it.
    explicit BrowserBoxLoader(QWidget* host);
    ~BrowserBoxLoader();

    // Loads the module on first use, then navigates; every call navigates, "" included.
    void Navigate(const QString& address);
    bool IsLoaded() const;
    // Before the process ends: downloads still running leave no file that looks finished.
    void AbandonDownloads();

  private:
    QWidget* host_;
    void* library_ = nullptr;
    std::unique_ptr<BrowserBoxModule> module_;
};

}  // namespace torvessa
