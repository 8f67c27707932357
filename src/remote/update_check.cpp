// The three steps of the update check. Each step takes the global state when it begins, looks
// again for a stop after every wait, and starts its successor as its last act, so the steps never
// overlap and the chain's globals and shared regular expression need no lock.
#include "remote/update_check.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "app/program.h"
#include "host/desktop.h"
#include "http/direct_request.h"
#include "text/bytes.h"
#include "text/gbk_literal.h"
#include "text/text_ops.h"

namespace torvessa {
namespace {

using std::chrono::milliseconds;

struct ChainRun {
    MainWindow& window;
    RemoteEndpoints endpoints;
    RetryPauses pauses;
    ChainGeneration generation;
};
using Run = std::shared_ptr<const ChainRun>;

constexpr std::int32_t kNoticeWidth = 576;
constexpr std::int32_t kNoticeHeight = 192;
constexpr std::string_view kFolderListPattern = "src=\"(.*?)\" style=\"display:none;\"";
constexpr std::string_view kFolderPatternStart = "'>";
constexpr std::string_view kFolderPatternEnd =
    "</a><label>(.*?)</label><ul style='display:none;' id='ZMm_(.*?)' ";
constexpr std::string_view kLinkPatternEnd = "(.*?)' title='";

void ReadRemoteConfig(const Run& run, milliseconds pause);
void FindUpdateFolder(const Run& run, milliseconds pause);
void FindUpdateLink(const Run& run, milliseconds pause);

// The program has ended, by a stop or by the exit hook, so the step must not go on.
bool Ended(const ChainRun& run) { return ChainStopped(run.generation) || !CurrentGlobals(); }

milliseconds NextPause(const RetryPauses& pauses, milliseconds last) {
    if (last <= milliseconds::zero()) return std::min(pauses.first, pauses.longest);
    return std::min(last * 2, pauses.longest);
}

// Back to step 1 after a growing pause: asking again at once would keep a core busy for as long
// as the service is away.
void ReadAgainLater(const Run& run, milliseconds lastPause) {
    const milliseconds pause = NextPause(run->pauses, lastPause);
    if (!PauseUnlessStopped(run->generation, pause)) return;
    StartChainStep(run->generation, [run, pause] { ReadRemoteConfig(run, pause); });
}

void ReadRemoteConfig(const Run& run, milliseconds pause) {
    std::shared_ptr<Globals> g = CurrentGlobals();
    if (!g || ChainStopped(run->generation)) return;
    Text page = BytesToText(HttpRequestDirect(run->endpoints.configPageUrl));
    if (Ended(*run)) return;
    g->remotePageText = std::move(page);
    if (g->remotePageText.empty()) {
        g.reset();  // a pause of up to a minute holds nothing of the program's
        ReadAgainLater(run, pause);
        return;
    }

    g->sharedRegex.Create(GbkConstant("配3【(.*?)】"));
    g->sharedRegex.FindMatches(g->remotePageText);
    g->configFields = SplitText(g->sharedRegex.SubMatchText(1, 1), Text("|"));
    if (g->configFields.size() < 4) return;
    g->newestVersion = g->configFields[0];
    g->updateFolderName = g->configFields[1];
    g->updateFileName = g->configFields[2];
    g->updateNotes = g->configFields[3];

    g->sharedRegex.Create(Text(kFolderListPattern));
    g->sharedRegex.FindMatches(g->remotePageText);
    g->folderListUrl = g->sharedRegex.SubMatchText(1, 1);
    g->updateNoteWords = SplitText(g->updateNotes, Text(" "));
    StartChainStep(run->generation, [run, pause] { FindUpdateFolder(run, pause); });
}

void FindUpdateFolder(const Run& run, milliseconds pause) {
    const std::shared_ptr<Globals> g = CurrentGlobals();
    if (!g || ChainStopped(run->generation)) return;
    Text page = BytesToText(HttpRequestDirect(g->folderListUrl));
    if (Ended(*run)) return;
    g->remotePageText = std::move(page);

    // The folder name is a piece of the pattern: a name the pattern cannot take finds no folder.
    g->sharedRegex.Create(Text(kFolderPatternStart) + g->updateFolderName +
                          Text(kFolderPatternEnd));
    g->sharedRegex.FindMatches(g->remotePageText);
    g->updateFolderId = g->sharedRegex.SubMatchText(1, 2);
    StartChainStep(run->generation, [run, pause] { FindUpdateLink(run, pause); });
}

void Announce(const ChainRun& run, const Globals& g) {
    const TextList& words = g.updateNoteWords;
    const Text notice = words[1] + "\r\n" + words[2] + "\r\n" + words[3];
    const int answer = MessageBox(notice, kBoxYesNo | kBoxIconQuestion, GbkConstant("发现新版本"));
    // The box may have stayed up past the end of the program.
    if (Ended(run)) return;
    MainWindow& w = run.window;
    w.WriteProperty(Control::按钮5, Property::Visible, true);
    w.WriteProperty(Control::标签8, Property::Visible, true);
    w.WriteProperty(Control::标签8, Property::Width, kNoticeWidth);
    w.WriteProperty(Control::标签8, Property::Height, kNoticeHeight);
    if (answer == kBoxYes)
        w.WriteProperty(Control::超文本浏览框1, Property::Address, g.newVersionUrl);
}

void FindUpdateLink(const Run& run, milliseconds pause) {
    std::shared_ptr<Globals> g = CurrentGlobals();
    if (!g || ChainStopped(run->generation)) return;
    const Text body = "Yz0=dq&Yz1=" + g->updateFolderId + "&Yz2=&Yz3=&Yz4=";
    Text page =
        BytesToText(HttpRequestDirect(g->folderListUrl, Text("POST"), std::nullopt, {}, body));
    if (Ended(*run)) return;
    g->remotePageText = std::move(page);

    const Text& prefix = run->endpoints.linkPrefix;
    g->sharedRegex.Create(prefix + Text(kLinkPatternEnd));
    g->sharedRegex.FindMatches(g->remotePageText);
    const std::int32_t links = g->sharedRegex.MatchCount();
    for (std::int32_t i = 1; i <= links; ++i) {
        const Text rest = g->sharedRegex.SubMatchText(i, 1);
        if (FindText(rest, g->updateFileName, 1, Case::Sensitive) == -1) continue;
        g->newVersionUrl = prefix + rest;
        if (g->newestVersion.empty()) {
            g.reset();
            ReadAgainLater(run, pause);
            return;
        }
        if (run->window.ReadText(Control::当前版本号, Property::Caption) == g->newestVersion)
            return;
        // Too few words would leave lines of the notice without a source.
        if (g->updateNoteWords.size() < 4) return;
        Announce(*run, *g);
        return;
    }
}

}  // namespace

void StartRemoteChain(MainWindow& window, const RemoteEndpoints& endpoints, RetryPauses pauses,
                      ChainGeneration generation) {
    auto run = std::make_shared<const ChainRun>(ChainRun{window, endpoints, pauses, generation});
    StartChainStep(generation,
                   [run = std::move(run)] { ReadRemoteConfig(run, milliseconds::zero()); });
}

void StartRemoteChain(MainWindow& window, const RemoteEndpoints& endpoints, RetryPauses pauses) {
    StartRemoteChain(window, endpoints, pauses, CurrentChainGeneration());
}

}  // namespace torvessa
