// Keeping a copied text on the clipboard after the program has gone.
#pragma once

#include <chrono>

namespace torvessa {

// On X11, when this program owns the clipboard and a clipboard manager runs, asks the manager to
// take over the clipboard's text and waits for it at most `limit`, dispatching events meanwhile.
// Answers whether a hand-over was asked for; elsewhere it returns at once.
bool HandClipboardToManager(std::chrono::milliseconds limit);

}  // namespace torvessa
