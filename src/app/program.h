// Start-up and shut-down of the program: the global state, the exit hook, and the window-level
// handlers that belong to no feature. Nothing here knows the toolkit; the host shows the window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/nfd_resolver.h"
#include "app/resolver_settings.h"
#include "app/settings.h"
#include "text/regex_object.h"
#include "text/text.h"

namespace torvessa {

// Process-wide state from start-up to the exit hook. Every text starts empty.
struct Globals {
    RegexObject sharedRegex;  // used by the update check alone

    // Resolve command.
    Text resolveAnswer;     // working copy of the service's answer
    Text resolveRawAnswer;  // the answer as it came, for the fallback parse
    Text downloadAddress;   // read by the hand-offs
    // Beside the GBK captions, for the hand-offs and the command line: the name as the server
    // gave it (characters GBK lacks included), when the address stops working, and what the
    // self-hosted resolver said.
    std::string downloadNameUtf8;
    std::optional<std::int64_t> downloadExpirationMs;
    std::string downloadExpires;
    NfdOutcome resolverOutcome = NfdOutcome::kNoAddress;
    std::string resolverMessage;  // its msg, UTF-8
    std::string resolverProblem;  // why the last lookup found no address, in our words

    // From the settings file, read at start-up.
    std::string settingsFile;
    ResolverSettings resolver;
    std::vector<IgnoredLine> ignoredSettings;

    // Update check.
    Text remotePageText;
    Text newestVersion;
    Text updateFolderName;
    Text updateFileName;
    Text updateNotes;
    TextList updateNoteWords;
    TextList configFields;
    Text folderListUrl;
    Text updateFolderId;
    Text newVersionUrl;  // read by the hand-offs

    // Usage counter.
    Text counterPageText;
};

// Creates fresh global state, replacing any earlier one.
void InitGlobals();

// The exit hook. The first call after InitGlobals releases the program's hold on the global state;
// later calls do nothing. A worker that took CurrentGlobals() keeps its copy alive until it ends,
// so nothing it still uses is freed under it.
void ReleaseGlobals();

// The global state, or null before InitGlobals and after ReleaseGlobals.
std::shared_ptr<Globals> CurrentGlobals();

inline constexpr std::int32_t kEnterKey = 13;
inline constexpr std::int32_t kUsageCounterDelayMs = 1200;

// Reads the settings file into the global state: the resolver to ask, and the lines not used.
void ReadSettings(Globals& globals);

// The box that tells the person, once at start-up, which lines of the settings file were not
// used; nothing when all were.
void TellIgnoredSettings(const Globals& globals);

// Window created: starts 时钟1, whose first tick runs the start-up reads.
void OnWindowCreated(MainWindow& window);

// Connects the window-level handlers: window created, Enter in 编辑框1 and a click on 按钮1 both
// run resolveLink, and 按钮4 does nothing.
void InstallWindowHandlers(MainWindow& window, std::function<void()> resolveLink);

// What start-up needs of the desktop.
class ProgramHost {
  public:
    virtual ~ProgramHost() = default;
    // Creates the widgets for the model and shows the window; calls DeliverWindowCreated once the
    // window's creation is complete.
    virtual void ShowWindow(MainWindow& window) = 0;
    // Runs the event loop until the window is closed.
    virtual void RunEventLoop() = 0;
};

// Prepares the global state and reads the settings, shows the window (and the ignored settings
// lines), runs it until it is closed, runs the exit hook and returns 0. The window model must
// outlive every worker that may still touch it.
int RunProgram(ProgramHost& host, MainWindow& window, std::function<void()> resolveLink);

}  // namespace torvessa
