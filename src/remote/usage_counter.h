// The usage counter: on 时钟1's first tick, the hit counter's two counts in 标签9, and then the
// start of the update check.
#pragma once

#include "app/main_window.h"
#include "remote/remote_endpoints.h"

namespace torvessa {

// "http://" host "/count/count.asp?id=" account "&sx=2&ys=43".
Text CounterPageUrl(const RemoteEndpoints& endpoints);

// Runs on the user-interface thread: stops 时钟1, reads the counter page (dispatching window events
// meanwhile), shows the counts, and starts the update check whether or not the read succeeded,
// unless the program ended during the read.
void ShowUsageCounter(MainWindow& window, const RemoteEndpoints& endpoints = ProgramEndpoints(),
                      RetryPauses pauses = {});

// Connects 时钟1's tick to ShowUsageCounter.
void InstallRemoteHandlers(MainWindow& window);
void InstallRemoteHandlers(MainWindow& window, const RemoteEndpoints& endpoints,
                           RetryPauses pauses);

}  // namespace torvessa
