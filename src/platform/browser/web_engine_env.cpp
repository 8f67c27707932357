// Chromium flags and the sandbox switch for the browser box's engine.
#include "platform/browser/web_engine_env.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace torvessa {
namespace {

// The browser box is never seen, so the GPU only adds a process that can fail on machines without
// one (virtual displays, containers). The rest keeps the engine from calling home on its own: it
// should only ever fetch what the program points it at.
constexpr const char* kFlags[] = {
    "--disable-gpu",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
    "--disable-default-apps",
    "--no-default-browser-check",
};

bool HasFlag(const std::string& flags, const std::string& flag) {
    std::istringstream words(flags);
    std::string word;
    while (words >> word) {
        if (word == flag) return true;
    }
    return false;
}

}  // namespace

void PrepareWebEngineEnvironment() {
    const char* existing = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    std::string flags = existing ? existing : "";
    for (const char* flag : kFlags) {
        if (HasFlag(flags, flag)) continue;
        if (!flags.empty()) flags += ' ';
        flags += flag;
    }
    // Called before the application object, so no other thread exists yet to read the
    // environment while it changes.
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)

    // Chromium refuses to start its sandbox as root, and then refuses to start at all; only
    // there is the sandbox given up. An explicit setting from outside is left alone.
    if (geteuid() == 0) {
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);  // NOLINT(concurrency-mt-unsafe)
    }
}

}  // namespace torvessa
