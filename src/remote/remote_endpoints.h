// Where the usage counter and the update check send their requests, and how long the update check
// waits before it asks again for a configuration page that came back empty.
#pragma once

#include <chrono>

#include "text/text.h"

namespace torvessa {

struct RemoteEndpoints {
    Text counterHost;     // host, optionally ":port", of the hit counter
    Text counterAccount;  // the account number in the counter's query
    Text configPageUrl;   // "http://" and host of the page holding the configuration line
    Text linkPrefix;      // how every file link on the hosting service's folder pages begins
};

// The endpoints the program was built with.
RemoteEndpoints ProgramEndpoints();

// The pause before each new attempt grows from `first`, doubling, up to `longest`.
struct RetryPauses {
    std::chrono::milliseconds first{1000};
    std::chrono::milliseconds longest{60000};
};

}  // namespace torvessa
