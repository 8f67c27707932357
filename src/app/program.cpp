// Start-up, the exit hook and the window-level handlers.
#include "app/program.h"

#include <mutex>
#include <utility>

#include "host/desktop.h"
#include "text/codepage.h"
#include "text/gbk_literal.h"
#include "text/numbers.h"

namespace torvessa {
namespace {

std::mutex gGlobalsMutex;
std::shared_ptr<Globals> gGlobals;

// A box is no place for a whole file of mistakes: the first few are named, the rest counted.
constexpr std::size_t kIgnoredLinesShown = 10;
constexpr std::size_t kLineBytesShown = 80;

// The line's start, cut before a UTF-8 character that would pass the limit.
std::string Shortened(const std::string& line) {
    if (line.size() <= kLineBytesShown) return line;
    std::size_t end = kLineBytesShown;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
    return line.substr(0, end) + "...";
}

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

void ReadSettings(Globals& globals) {
    const std::filesystem::path file = SettingsFilePath();
    Settings settings = Settings::Read(file);
    globals.settingsFile = file.string();
    globals.resolver = ReadResolverSettings(settings);
    globals.ignoredSettings = settings.Ignored();
}

void TellIgnoredSettings(const Globals& globals) {
    const std::vector<IgnoredLine>& ignored = globals.ignoredSettings;
    if (ignored.empty()) return;
    Text text = Gbk("设置文件中以下各行未被采用，用的是默认值：") + "\r\n" +
                Utf8ToAnsi(globals.settingsFile) + "\r\n";
    for (std::size_t i = 0; i < ignored.size() && i < kIgnoredLinesShown; ++i) {
        const IgnoredLine& line = ignored[i];
        text += "\r\n";
        text += line.line == 0 ? Gbk("整个文件") : Gbk("第") + IntToText(line.line) + Gbk("行");
        if (!line.text.empty()) text += Gbk("：") + Utf8ToAnsi(Shortened(line.text));
        text += "\r\n    " + Utf8ToAnsi(line.reason);
    }
    if (ignored.size() > kIgnoredLinesShown) {
        text += "\r\n\r\n" + Gbk("另有") +
                IntToText(static_cast<std::int64_t>(ignored.size() - kIgnoredLinesShown)) +
                Gbk("行未被采用。");
    }
    MessageBox(text, kBoxIconInformation, Gbk("设置"));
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
    if (const auto globals = CurrentGlobals()) ReadSettings(*globals);
    InstallWindowHandlers(window, std::move(resolveLink));
    host.ShowWindow(window);
    if (const auto globals = CurrentGlobals()) TellIgnoredSettings(*globals);
    host.RunEventLoop();
    return 0;
}

}  // namespace torvessa
