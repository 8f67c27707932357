// The update check end to end against a stand-in file-hosting service on 127.0.0.1: what the
// configuration line leads to, the notice and its answers, the retries, and stops at every step.
#include "remote/update_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "app/program.h"
#include "screen.h"
#include "stand_in_services.h"
#include "text/gbk_literal.h"

namespace torvessa {
namespace {

using namespace std::chrono_literals;
using test_support::RemoteStandIn;
using test_support::Screen;
using Kind = RemoteStandIn::Kind;

using test_support::kChainEnds;
using test_support::kFast;

// A configuration page as the service shows it; "@FOLDERS@" is the folder list's address.
std::string ConfigPage(const std::string& line) {
    return Gbk("<html><body><p>配3【" + line +
               "】</p>\n<iframe src=\"@FOLDERS@\" style=\"display:none;\"></iframe></body></html>");
}

// Two folders. The tests expect the id 77 to be posted for "soft", and an empty id to be posted
// when the named folder is not in this list.
const std::string kFolderPage =
    Gbk("<ul><li><a href='#'>other</a><label>2 个文件</label><ul style='display:none;' id='ZMm_12' "
        "class='f'></ul></li>\n<li><a href='#'>soft</a><label>3 个文件</label><ul "
        "style='display:none;' id='ZMm_77' class='f'></ul></li></ul>");

// Two links contain "tool.exe"; only the first may be used.
std::string FileList(const std::string& prefix) {
    // Each entry is "dir/name". substr(3) drops the two-letter directory and the slash, so
    // "b2/tool.exe" gets the title "tool.exe" and the link prefix + "b2/tool.exe".
    std::string page;
    for (const char* rest : {"a1/readme.txt", "b2/tool.exe", "c3/tool.exe.old"}) {
        const std::string name = std::string(rest).substr(3);
        page += "<li><a href='" + prefix + rest + "' title='" + name + "'>" + name + "</a></li>\n";
    }
    return page;
}

// A service with the folder list and the folder "soft" (id 77) in place.
void Furnish(RemoteStandIn& service, std::vector<std::string> configPages) {
    service.SetConfigPages(std::move(configPages));
    service.SetFolderPage(kFolderPage);
    service.SetFileList("77", FileList(service.LinkPrefix()));
}

std::string FolderIdSent(const test_support::CapturedRequest& post) {
    const std::string form = post.body;
    const std::string prefix = "Yz0=dq&Yz1=", suffix = "&Yz2=&Yz3=&Yz4=";
    if (form.rfind(prefix, 0) != 0 || form.size() < prefix.size() + suffix.size())
        return "?" + form;
    return form.substr(prefix.size(), form.size() - prefix.size() - suffix.size());
}

// Every test starts with fresh globals. Teardown stops the chain before releasing globals and then
// waits for it to end, so a chain left running by a failed assertion cannot reach into the next
// test.
class UpdateCheck : public ::testing::Test {
  protected:
    UpdateCheck() { InitGlobals(); }
    ~UpdateCheck() override {
        StopRemoteChain();
        ReleaseGlobals();
        EXPECT_TRUE(WaitForRemoteChain(kChainEnds));
    }
};

// A newer version produces one notice with the first three words after the first note word, joined
// by CRLF. The cases cover the version comparison, field counts, folder and file matching, and
// malformed pages, recording whether the chain reached the file-list post and with which folder
// id.
TEST_F(UpdateCheck, TheConfigurationLineDecidesWhatIsShown) {
    struct Case {
        const char* what;
        std::string page;                     // UTF-8
        const char* notice;                   // UTF-8 notice text; nullptr: nothing shown
        std::optional<std::string> folderId;  // sent with the file-list request; nullopt: none
    };
    // The window's own caption of 当前版本号 is the running version.
    const Case cases[] = {
        {"newer version", ConfigPage("v16.1.1|soft|tool.exe|说明 第一行 第二行 第三行 第四行"),
         "第一行\r\n第二行\r\n第三行", "77"},
        {"equal version", ConfigPage("v15.10.20|soft|tool.exe|notes a b c"), nullptr, "77"},
        {"version differs in case", ConfigPage("V15.10.20|soft|tool.exe|notes a b c"),
         "a\r\nb\r\nc", "77"},
        {"trailing bar", ConfigPage("v16|soft|tool.exe|notes a b c|"), "a\r\nb\r\nc", "77"},
        {"more fields", ConfigPage("v16|soft|tool.exe|notes a b c|extra|more"), "a\r\nb\r\nc",
         "77"},
        {"three fields", ConfigPage("v16|soft|tool.exe|"), nullptr, std::nullopt},
        {"two fields", ConfigPage("v16|soft"), nullptr, std::nullopt},
        {"three note words", ConfigPage("v16|soft|tool.exe|notes a b"), nullptr, "77"},
        {"one note word", ConfigPage("v16|soft|tool.exe|notes"), nullptr, "77"},
        {"folder case ignored", ConfigPage("v16|SOFT|tool.exe|notes a b c"), "a\r\nb\r\nc", "77"},
        {"file name case exact", ConfigPage("v16|soft|TOOL.exe|notes a b c"), nullptr, "77"},
        {"dot in folder name", ConfigPage("v16|s.ft|tool.exe|notes a b c"), "a\r\nb\r\nc", "77"},
        {"unbalanced paren", ConfigPage("v16|so(ft|tool.exe|notes a b c"), nullptr, ""},
        {"folder missing", ConfigPage("v16|gone|tool.exe|notes a b c"), nullptr, ""},
        {"no link with the file", ConfigPage("v16|soft|absent.zip|notes a b c"), nullptr, "77"},
        {"line across two lines", ConfigPage("v16|soft|\ntool.exe|notes a b c"), nullptr,
         std::nullopt},
        {"no line", Gbk("<html>配3 v16|soft|tool.exe|notes a b c</html>"), nullptr, std::nullopt},
        {"no folder list address", Gbk("<p>配3【v16|soft|tool.exe|notes a b c】</p>"), nullptr,
         std::nullopt},
    };
    // Each case re-creates the globals, the service and the screen, so nothing carries over from
    // one case to the next. The answer No keeps every case free of navigation.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InitGlobals();
        const auto globals = CurrentGlobals();
        RemoteStandIn service;
        Furnish(service, {c.page});
        Screen screen;
        screen.desktop.answers = {kBoxNo};
        StartRemoteChain(screen.window, service.Endpoints(), kFast);
        // An ASSERT inside the loop ends the whole test at the first case whose chain does not
        // finish.
        ASSERT_TRUE(WaitForRemoteChain(kChainEnds));

        EXPECT_EQ(service.Requests(Kind::Config).size(), 1u);
        const auto posts = service.Requests(Kind::FileList);
        // A folder id (even "") means the chain got as far as posting for a file list. nullopt
        // means it stopped before that step.
        if (c.folderId) {
            ASSERT_EQ(posts.size(), 1u);
            EXPECT_EQ(FolderIdSent(posts[0]), *c.folderId);
            EXPECT_EQ(posts[0].Header("Content-Type"), "application/x-www-form-urlencoded");
            EXPECT_EQ(service.Requests(Kind::FolderList).size(), 1u);
        } else {
            EXPECT_TRUE(posts.empty());
        }
        if (c.notice) {
            ASSERT_EQ(screen.desktop.boxes.size(), 1u);
            EXPECT_EQ(screen.desktop.boxes[0].text, Gbk(c.notice));
            EXPECT_EQ(screen.desktop.boxes[0].flags, 36);
            EXPECT_EQ(screen.desktop.boxes[0].title, Gbk("发现新版本"));
            // Two links contain "tool.exe". The address kept must be the first one, "b2/tool.exe",
            // not "c3/tool.exe.old".
            EXPECT_EQ(globals->newVersionUrl, service.LinkPrefix() + "b2/tool.exe");
        } else {
            EXPECT_TRUE(screen.desktop.boxes.empty());
        }
        // The button and the label are uncovered exactly when a notice was shown, and stay hidden
        // otherwise.
        EXPECT_EQ(screen.Visible(Control::按钮5), c.notice != nullptr);
        EXPECT_EQ(screen.Visible(Control::标签8), c.notice != nullptr);
        EXPECT_TRUE(screen.desktop.navigations.empty());
    }
}

TEST_F(UpdateCheck, YesSendsTheBrowserBoxToTheNewVersionAndNoOnlyUncovers) {
    using W = std::pair<Control, Property>;
    // The exact writes that answering No produces, in order. Comparing the whole list also catches
    // extra or reordered writes. Answering Yes must add only the browser box's address, and only
    // at the end.
    const std::vector<W> uncover = {{Control::按钮5, Property::Visible},
                                    {Control::标签8, Property::Visible},
                                    {Control::标签8, Property::Width},
                                    {Control::标签8, Property::Height}};
    for (const int answer : {kBoxYes, kBoxNo}) {
        SCOPED_TRACE(answer);
        InitGlobals();
        RemoteStandIn service;
        Furnish(service, {ConfigPage("v16|soft|tool.exe|notes a b c")});
        Screen screen;
        screen.desktop.answers = {answer};
        StartRemoteChain(screen.window, service.Endpoints(), kFast);
        ASSERT_TRUE(WaitForRemoteChain(kChainEnds));

        std::vector<W> expected = uncover;
        if (answer == kBoxYes) expected.emplace_back(Control::超文本浏览框1, Property::Address);
        EXPECT_EQ(screen.Writes(), expected);
        EXPECT_EQ(screen.window.ReadInt(Control::标签8, Property::Width), 576);
        EXPECT_EQ(screen.window.ReadInt(Control::标签8, Property::Height), 192);
        EXPECT_TRUE(screen.Visible(Control::按钮5));
        EXPECT_TRUE(screen.Visible(Control::标签8));
        const std::vector<Text> navigated = {service.LinkPrefix() + "b2/tool.exe"};
        EXPECT_EQ(screen.desktop.navigations, answer == kBoxYes ? navigated : std::vector<Text>{});
    }
}

// Gaps between the configuration requests: each at least the pause the step waited before it.
void ExpectGrowingGaps(const std::vector<std::chrono::steady_clock::time_point>& arrivals,
                       RetryPauses pauses) {
    // Each gap must be at least the pause in force, which doubles and is capped at longest. With
    // kFast (20 ms, 80 ms) the gaps must be at least 20, 40, 80, 80, ... ms.
    std::chrono::milliseconds pause = pauses.first;
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
        EXPECT_GE(arrivals[i] - arrivals[i - 1], pause) << "before attempt " << i + 1;
        pause = std::min(pause * 2, pauses.longest);
    }
}

// An empty version field counts as a failed read. The whole chain, including the folder and file
// lists, runs again after a pause, and only the second, complete line leads to a notice.
TEST_F(UpdateCheck, AnEmptyNewestVersionReadsEverythingAgainAfterAPause) {
    RemoteStandIn service;
    Furnish(service, {ConfigPage("|soft|tool.exe|notes a b c"),
                      ConfigPage("v16|soft|tool.exe|notes a b c")});
    Screen screen;
    StartRemoteChain(screen.window, service.Endpoints(), kFast);
    ASSERT_TRUE(WaitForRemoteChain(kChainEnds));
    EXPECT_EQ(service.Requests(Kind::Config).size(), 2u);
    EXPECT_EQ(service.Requests(Kind::FolderList).size(), 2u);
    EXPECT_EQ(service.Requests(Kind::FileList).size(), 2u);
    ExpectGrowingGaps(service.Arrivals(Kind::Config), kFast);
    ASSERT_EQ(screen.desktop.boxes.size(), 1u);
    EXPECT_EQ(screen.desktop.boxes[0].text, "a\r\nb\r\nc");
}

// Five empty pages and then a line: six configuration reads. With pauses of 30 ms and 120 ms, the
// gaps must be at least 30, 60, 120, 120 and 120 ms.
TEST_F(UpdateCheck, EmptyPagesAreAskedForAgainWithGrowingPausesUntilALineArrives) {
    const RetryPauses pauses{30ms, 120ms};
    RemoteStandIn service;
    Furnish(service, {"", "", "", "", "", ConfigPage("v16|soft|tool.exe|notes a b c")});
    Screen screen;
    StartRemoteChain(screen.window, service.Endpoints(), pauses);
    ASSERT_TRUE(WaitForRemoteChain(kChainEnds));
    EXPECT_EQ(service.Requests(Kind::Config).size(), 6u);
    ExpectGrowingGaps(service.Arrivals(Kind::Config), pauses);
    EXPECT_EQ(screen.desktop.boxes.size(), 1u);
    EXPECT_TRUE(screen.Visible(Control::按钮5));
}

TEST_F(UpdateCheck, WithTheServiceDownItRetriesSlowlyAndCompletesOnceItIsBack) {
    const RetryPauses pauses{20ms, 100ms};
    const std::uint16_t port = test_support::UnusedPort();
    RemoteEndpoints endpoints;
    endpoints.configPageUrl = "http://127.0.0.1:" + std::to_string(port);
    endpoints.linkPrefix = "http://127.0.0.1:" + std::to_string(port) + "/dl/";
    Screen screen;
    // RemoteStepsStarted is a process-wide count, so only its growth since "before" belongs to
    // this test.
    const std::uint64_t before = RemoteStepsStarted();
    const auto start = std::chrono::steady_clock::now();
    StartRemoteChain(screen.window, endpoints, pauses);
    std::this_thread::sleep_for(600ms);
    const std::uint64_t started = RemoteStepsStarted() - before;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // No attempt can come sooner than the pauses allow.
    std::uint64_t possible = 1;
    std::chrono::nanoseconds waited = pauses.first;
    for (auto pause = pauses.first; waited <= elapsed; ++possible) {
        pause = std::min(pause * 2, pauses.longest);
        waited += pause;
    }
    EXPECT_LE(started, possible);
    // Polls for up to about 10 s until at least three steps have started, which shows the retries
    // keep going while the service is down.
    for (int i = 0; i < 1000 && RemoteStepsStarted() - before < 3; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_GE(RemoteStepsStarted() - before, 3u);

    RemoteStandIn service(port);
    Furnish(service, {ConfigPage("v16|soft|tool.exe|notes a b c")});
    ASSERT_TRUE(WaitForRemoteChain(kChainEnds));
    EXPECT_EQ(service.Requests(Kind::FileList).size(), 1u);
    EXPECT_EQ(screen.desktop.boxes.size(), 1u);
}

// The reply to one request is held back, and the stop comes while the chain waits for it. The stop
// is given either by StopRemoteChain plus the exit hook, or by the exit hook alone.
TEST_F(UpdateCheck, StoppingDuringAnyStepEndsTheChainThere) {
    struct Case {
        const char* what;
        Kind held;        // the request the stop comes during
        bool stopSignal;  // StopRemoteChain as well as the exit hook
    };
    const Case cases[] = {
        {"configuration read, stopped", Kind::Config, true},
        {"folder list read, stopped", Kind::FolderList, true},
        {"file list read, stopped", Kind::FileList, true},
        {"configuration read, exit hook only", Kind::Config, false},
        {"folder list read, exit hook only", Kind::FolderList, false},
        {"file list read, exit hook only", Kind::FileList, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InitGlobals();
        RemoteStandIn service;
        Furnish(service, {ConfigPage("v16|soft|tool.exe|notes a b c")});
        // The 300 ms delay keeps the chain inside the held request long enough for the stop to
        // land there.
        service.Delay(c.held, 300ms);
        Screen screen;
        StartRemoteChain(screen.window, service.Endpoints(), kFast);
        // WaitFor returns as soon as the request is recorded, and that happens before the delay,
        // so the stop falls in the middle of the read.
        ASSERT_TRUE(service.WaitFor(c.held, 1, 10s));
        if (c.stopSignal) StopRemoteChain();
        ReleaseGlobals();
        ASSERT_TRUE(WaitForRemoteChain(kChainEnds));
        for (const Kind later : {Kind::Config, Kind::FolderList, Kind::FileList}) {
            // Relies on the enum order Config < FolderList < FileList matching the chain's order:
            // no step after the held one may have been requested.
            if (later > c.held) {
                EXPECT_TRUE(service.Requests(later).empty());
            }
        }
        EXPECT_EQ(service.Requests(c.held).size(), 1u);
        EXPECT_TRUE(screen.desktop.boxes.empty());
        EXPECT_FALSE(screen.Visible(Control::按钮5));
    }
}

// With 30 s pauses, a stop that did not cut the pause short would make the 10 s wait below fail.
TEST_F(UpdateCheck, StoppingWakesAPauseAtOnce) {
    RemoteStandIn service;
    Furnish(service, {""});
    Screen screen;
    StartRemoteChain(screen.window, service.Endpoints(), RetryPauses{30s, 60s});
    ASSERT_TRUE(service.WaitFor(Kind::Config, 1, 10s));
    // Gives the chain time to finish its first read of the empty page and enter its pause.
    std::this_thread::sleep_for(50ms);
    const auto stoppedAt = std::chrono::steady_clock::now();
    StopRemoteChain();
    ASSERT_TRUE(WaitForRemoteChain(10s));
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, 10s);
    EXPECT_EQ(service.Requests(Kind::Config).size(), 1u);
}

// duringBox runs before the desktop returns Yes, so the stop arrives while the box is up.
// Afterwards the chain must neither uncover the button and label nor navigate.
TEST_F(UpdateCheck, StoppingWhileTheBoxIsUpLeavesTheWindowAlone) {
    RemoteStandIn service;
    Furnish(service, {ConfigPage("v16|soft|tool.exe|notes a b c")});
    Screen screen;
    screen.desktop.answers = {kBoxYes};
    screen.desktop.duringBox = [] {
        StopRemoteChain();
        ReleaseGlobals();
    };
    StartRemoteChain(screen.window, service.Endpoints(), kFast);
    ASSERT_TRUE(WaitForRemoteChain(kChainEnds));
    EXPECT_EQ(screen.desktop.boxes.size(), 1u);
    EXPECT_FALSE(screen.Visible(Control::按钮5));
    EXPECT_FALSE(screen.Visible(Control::标签8));
    EXPECT_TRUE(screen.desktop.navigations.empty());
}

// A stop while no chain is running must not carry over and end a chain started later.
TEST_F(UpdateCheck, AChainStartedAfterAStopRunsNormally) {
    StopRemoteChain();
    RemoteStandIn service;
    Furnish(service, {ConfigPage("v16|soft|tool.exe|notes a b c")});
    Screen screen;
    StartRemoteChain(screen.window, service.Endpoints(), kFast);
    ASSERT_TRUE(WaitForRemoteChain(kChainEnds));
    EXPECT_EQ(screen.desktop.boxes.size(), 1u);
}

}  // namespace
}  // namespace torvessa
