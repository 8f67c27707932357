// The download hand-offs: copy the address (and open it on request), hand it to the download
// manager, let the browser box fetch it, and fetch a new version of the program.
#pragma once

#include <functional>
#include <memory>

#include "app/main_window.h"
#include "app/program.h"
#include "host/download_manager.h"

namespace torvessa {

// Makes the download manager's agent for one hand-off; null when none answers.
using DownloadManagerFactory = std::function<std::unique_ptr<DownloadManagerAgent>()>;

inline constexpr std::int32_t kBrowserResetMs = 5000;

// An http, https or ftp address (scheme in any case): the only kind handed to the default browser
// or the download manager.
bool IsWebAddress(const Text& address);

void CopyAddress(MainWindow& window, const Globals& globals);
void SendToThunder(MainWindow& window, const DownloadManagerFactory& makeAgent);
void DownloadInBrowserBox(MainWindow& window);
void ResetBrowserBox(MainWindow& window);
void DownloadNewVersion(MainWindow& window, const Globals& globals);

// Connects 按钮2, 按钮6, 按钮7, 按钮5 and 时钟3 to the handlers above.
void InstallHandOffHandlers(MainWindow& window, DownloadManagerFactory makeAgent);

}  // namespace torvessa
