// Start-up, the exit hook and the window-level handlers.
#include "app/program.h"

#include <mutex>
#include <utility>

namespace torvessa {
namespace {

std::mutex gGlobalsMutex;
std::shared_ptr<Globals> gGlobals;

}  // namespace

void InitGlobals() {
    auto fresh = std::make_shared<Globals>();
    std::shared_ptr<Globals> old;
    {
        std::lock_guard lock(gGlobalsMutex);
        old = std::exchange(gGlobals, std::move(fresh));
    }
    // old is released here, outside the lock.
}

void ReleaseGlobals() {
    std::shared_ptr<Globals> old;
    {
        std::lock_guard lock(gGlobalsMutex);
        old = std::move(gGlobals);
        gGlobals.reset();
    }
}

std::shared_ptr<Globals> CurrentGlobals() {
    std::lock_guard lock(gGlobalsMutex);
    return gGlobals;
}

void OnWindowCreated(MainWindow& window) {
    window.WriteProperty(Control::时钟1, Property::Period, kUsageCounterDelayMs);
}

void InstallWindowHandlers(MainWindow& window, std::function<void()> resolveLink) {
    auto resolve = std::make_shared<const std::function<void()>>(std::move(resolveLink));
    window.SetWindowCreatedHandler([&window] { OnWindowCreated(window); });
    window.SetHandler(Control::编辑框1, Event::KeyPressed, [resolve](std::int32_t key) {
        if (key == kEnterKey && *resolve) (*resolve)();
    });
    window.SetHandler(Control::按钮1, Event::Clicked, [resolve](std::int32_t) {
        if (*resolve) (*resolve)();
    });
    // The music button was never given anything to play.
    window.SetHandler(Control::按钮4, Event::Clicked, [](std::int32_t) {});
}

int RunProgram(ProgramHost& host, MainWindow& window, std::function<void()> resolveLink) {
    InitGlobals();
    // The hook runs once the loop has returned, and also if the loop leaves by an exception.
    struct ExitHook {
        ~ExitHook() { ReleaseGlobals(); }
    } exitHook;
    InstallWindowHandlers(window, std::move(resolveLink));
    host.ShowWindow(window);
    host.RunEventLoop();
    return 0;
}

}  // namespace torvessa
