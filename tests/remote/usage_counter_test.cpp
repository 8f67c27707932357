// The usage counter against a stand-in hit counter on 127.0.0.1: the caption from the page's
// markers, the single tick of 时钟1, and the start of the update check after the read.
#include "remote/usage_counter.h"

#include <gtest/gtest.h>

#include "app/program.h"
#include "remote/chain_control.h"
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

// service and screen are members, so they live through every case of a test. The destructor body
// runs before members are destroyed, so the chain is ended while both still exist.
class UsageCounter : public ::testing::Test {
  protected:
    UsageCounter() {
        InitGlobals();
        // A page without a configuration line: each chain ends after its first step.
        service.SetConfigPages({"<html>nothing to announce</html>"});
    }
    ~UsageCounter() override {
        StopRemoteChain();
        ReleaseGlobals();
        EXPECT_TRUE(WaitForRemoteChain(kChainEnds));
    }

    RemoteStandIn service;
    Screen screen;
};

TEST_F(UsageCounter, TheCaptionShowsTheCountsAsFoundBetweenTheMarkers) {
    const std::pair<const char*, const char*> cases[] = {
        {"<p>累计访问：1234&#10;点击申请计数器</p><p>今天访问：56&#10;</p>",
         "软件已被使用：1234 今天访问：56"},
        {"今天访问：7&#10;累计访问：x y&#10;点击申请计数器", "软件已被使用：x y 今天访问：7"},
        {"累计访问：1234&#10;别的字 今天访问：56&#10;", "软件已被使用： 今天访问：56"},
        {"累计访问：1234&#10;点击申请计数器 今天访问：56", "软件已被使用：1234 今天访问："},
        {"今天访问：9&#10", "软件已被使用： 今天访问：9"},
        {"<html>busy</html>", "软件已被使用： 今天访问："},
        {"", "软件已被使用： 今天访问："},
    };
    // Each ShowUsageCounter starts one chain, which reads the configuration page once and ends, so
    // the count of configuration reads grows by exactly one per case.
    std::size_t chains = 0;
    for (const auto& [page, caption] : cases) {
        SCOPED_TRACE(page);
        service.SetCounterPage(Gbk(page));
        // The timer period is set again before each call, so the check after it shows that
        // ShowUsageCounter turned the timer off.
        screen.window.WriteProperty(Control::时钟1, Property::Period, kUsageCounterDelayMs);
        ShowUsageCounter(screen.window, service.Endpoints(), kFast);
        EXPECT_EQ(screen.Caption(Control::标签9), Gbk(caption));
        EXPECT_EQ(screen.window.ReadInt(Control::时钟1, Property::Period), 0);
        ASSERT_TRUE(WaitForRemoteChain(kChainEnds));
        EXPECT_EQ(service.Requests(Kind::Config).size(), ++chains);
    }
    for (const auto& request : service.Requests(Kind::Counter)) {
        EXPECT_EQ(request.target, "/count/count.asp?id=4711&sx=2&ys=43");
    }
}

TEST_F(UsageCounter, WithTheCounterDownTheCaptionIsEmptyAndTheChainStartsAllTheSame) {
    RemoteEndpoints endpoints = service.Endpoints();
    endpoints.counterHost = "127.0.0.1:" + std::to_string(test_support::UnusedPort());
    ShowUsageCounter(screen.window, endpoints, kFast);
    EXPECT_EQ(screen.Caption(Control::标签9), Gbk("软件已被使用： 今天访问："));
    ASSERT_TRUE(WaitForRemoteChain(kChainEnds));
    EXPECT_EQ(service.Requests(Kind::Config).size(), 1u);
}

// The counter reply is held for 400 ms against a 100 ms period while RunFor dispatches ticks for
// 1.2 s. There must still be exactly one counter read and one chain.
TEST_F(UsageCounter, TheTimerTicksOnceEvenWhenTheReadOutlastsItsPeriod) {
    service.SetCounterPage(Gbk("累计访问：3&#10;点击申请计数器 今天访问：1&#10;"));
    service.Delay(Kind::Counter, 400ms);
    InstallRemoteHandlers(screen.window, service.Endpoints(), kFast);
    screen.window.WriteProperty(Control::时钟1, Property::Period, 100);
    screen.desktop.RunFor(1200ms);
    ASSERT_TRUE(WaitForRemoteChain(kChainEnds));
    EXPECT_EQ(service.Requests(Kind::Counter).size(), 1u);
    EXPECT_EQ(service.Requests(Kind::Config).size(), 1u);
    EXPECT_EQ(screen.Caption(Control::标签9), Gbk("软件已被使用：3 今天访问：1"));
}

TEST_F(UsageCounter, TheEndOfTheProgramDuringTheReadKeepsTheChainUnstarted) {
    service.Delay(Kind::Counter, 500ms);
    // 时钟2 stands for the window's closing, which arrives while the read dispatches events.
    screen.window.SetHandler(Control::时钟2, Event::Tick, [this](std::int32_t) {
        screen.window.WriteProperty(Control::时钟2, Property::Period, 0);
        StopRemoteChain();
        ReleaseGlobals();
    });
    screen.window.WriteProperty(Control::时钟2, Property::Period, 50);
    const std::uint64_t before = RemoteStepsStarted();
    ShowUsageCounter(screen.window, service.Endpoints(), kFast);
    // The globals were released while the read was in flight, so no remote step may start
    // afterwards.
    EXPECT_EQ(RemoteStepsStarted(), before);
    EXPECT_EQ(service.Requests(Kind::Counter).size(), 1u);
    EXPECT_TRUE(service.Requests(Kind::Config).empty());
}

// With the globals already released, ShowUsageCounter still zeroes the timer, but it sends no
// request and leaves the caption empty.
TEST_F(UsageCounter, AfterTheExitHookOnlyTheTimerStops) {
    ReleaseGlobals();
    screen.window.WriteProperty(Control::时钟1, Property::Period, kUsageCounterDelayMs);
    ShowUsageCounter(screen.window, service.Endpoints(), kFast);
    EXPECT_EQ(screen.window.ReadInt(Control::时钟1, Property::Period), 0);
    EXPECT_TRUE(service.Requests(Kind::Counter).empty());
    EXPECT_EQ(screen.Caption(Control::标签9), "");
}

}  // namespace
}  // namespace torvessa
