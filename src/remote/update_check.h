// The update check: a chain of three steps, each on a thread of its own, that reads the maker's
// configuration line from a file-hosting service, finds the new version's link and announces it.
#pragma once

#include "app/main_window.h"
#include "remote/chain_control.h"
#include "remote/remote_endpoints.h"

namespace torvessa {

// Starts the first step (ReadRemoteConfig) on a new thread and returns at once. The steps that
// follow take the global state when they begin and end at once when there is none. The window
// must outlive every step (see WaitForRemoteChain).
void StartRemoteChain(MainWindow& window, const RemoteEndpoints& endpoints = ProgramEndpoints(),
                      RetryPauses pauses = {});

// The same as a member of the given generation: nothing starts when it has been stopped since.
void StartRemoteChain(MainWindow& window, const RemoteEndpoints& endpoints, RetryPauses pauses,
                      ChainGeneration generation);

}  // namespace torvessa
