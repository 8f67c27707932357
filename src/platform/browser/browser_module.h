// The interface between the program and its web-engine module (a shared library loaded at run
// time); the module exports one C factory.
#pragma once

#include <QString>

class QWidget;

namespace torvessa {

class BrowserBoxModule {
  public:
    virtual ~BrowserBoxModule() = default;
    // Every call navigates, the empty address included. Downloads that pages deliver are saved
    // into the user's download folder, never over an existing file.
    virtual void Navigate(const QString& address) = 0;
    // The program ends at once after this: downloads still running are cut short, and none may
    // leave behind a file that looks finished.
    virtual void AbandonDownloads() = 0;
};

}  // namespace torvessa

// Exported by the module: a browser view put into host.
extern "C" torvessa::BrowserBoxModule* TorvessaCreateBrowserBox(QWidget* host);
