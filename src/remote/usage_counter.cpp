// The usage counter. The counts are shown exactly as found between their markers.
#include "remote/usage_counter.h"

#include <string_view>

#include "app/program.h"
#include "http/threaded_request.h"
#include "remote/chain_control.h"
#include "remote/update_check.h"
#include "text/extract.h"
#include "text/gbk_literal.h"

namespace torvessa {
namespace {

constexpr std::string_view kTodayEnd = "&#10";

}  // namespace

Text CounterPageUrl(const RemoteEndpoints& e) {
    return "http://" + e.counterHost + "/count/count.asp?id=" + e.counterAccount + "&sx=2&ys=43";
}

void ShowUsageCounter(MainWindow& window, const RemoteEndpoints& endpoints, RetryPauses pauses) {
    // The period of 0 is written before the globals check, so it is applied even when there is no
    // global state.
    window.WriteProperty(Control::时钟1, Property::Period, 0);
    const std::shared_ptr<Globals> g = CurrentGlobals();
    if (!g) return;
    // Taken before the read: a stop that comes while the read waits must keep the chain unstarted.
    const ChainGeneration generation = CurrentChainGeneration();
    g->counterPageText = FetchText(CounterPageUrl(endpoints));

    const Text total = TextBetween(g->counterPageText, GbkConstant("累计访问："),
                                   GbkConstant("&#10;点击申请计数器"));
    // Missing markers are passed through unchanged; the caption is built from whatever the two
    // extractions return.
    const Text today = TextBetween(g->counterPageText, GbkConstant("今天访问："), Text(kTodayEnd));
    window.WriteProperty(Control::标签9, Property::Caption,
                         Gbk("软件已被使用：") + total + Gbk(" 今天访问：") + today);

    // The update check starts only after the counter caption is written, so each tick's read
    // finishes first.
    StartRemoteChain(window, endpoints, pauses, generation);
}

void InstallRemoteHandlers(MainWindow& window, const RemoteEndpoints& endpoints,
                           RetryPauses pauses) {
    // The window is captured by reference, so it must outlive every tick; the tick's argument is
    // ignored.
    window.SetHandler(Control::时钟1, Event::Tick, [&window, endpoints, pauses](std::int32_t) {
        ShowUsageCounter(window, endpoints, pauses);
    });
}

// Uses the built-in endpoints and pauses that start at one second and double up to a minute.
void InstallRemoteHandlers(MainWindow& window) {
    InstallRemoteHandlers(window, ProgramEndpoints(), RetryPauses{});
}

}  // namespace torvessa
