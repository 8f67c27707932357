// The resolve command: asks the link resolver for a share link's download address and name,
// measures the file with a HEAD request and shows address, name, size and the time taken.
#pragma once

#include <functional>
#include <string_view>

#include "app/main_window.h"
#include "app/program.h"
#include "text/text.h"

namespace torvessa {

// The resolver's request for a link, inserted exactly as typed.
Text ResolverRequestAddress(const Text& resolverHost, const Text& link);

// Runs the whole command on the user-interface thread against the given resolver host.
void ResolveLink(MainWindow& window, Globals& globals, const Text& resolverHost);

// The same command against a self-hosted resolver at baseUrl: every step the window shows is the
// same, only the exchange with the resolver differs, and the name comes from the file server.
void ResolveLinkWithNfd(MainWindow& window, Globals& globals, std::string_view baseUrl);

// The program's command: against the resolver the settings name, by default the host it was
// built with.
void ResolveLink(MainWindow& window, Globals& globals);

// 时钟2's tick: one more tenth of a second in 标签10 and 标签11.
void TickElapsedTime(MainWindow& window);

// Connects 时钟2 to the elapsed-time tick and answers the command that a click on 按钮1 and Enter
// in 编辑框1 run (the window-level handlers connect those).
std::function<void()> PrepareResolveCommand(MainWindow& window);

// The size in 标签5 (a byte count) as megabytes in 标签5 and as shown in 标签6.
void ShowSize(MainWindow& window);

}  // namespace torvessa
