// The hand-off handlers. None reports success: each passes the address on, except that an address
// which is not a web address never reaches the default browser or the download manager.
#include "app/hand_offs.h"

#include "host/address_policy.h"
#include "host/desktop.h"
#include "text/gbk_literal.h"

namespace torvessa {

bool IsWebAddress(const Text& address) { return HasOpenableScheme(address); }

void CopyAddress(MainWindow& w, const Globals& g) {
    SetClipboardText(g.downloadAddress);
    if (w.ReadText(Control::编辑框2, Property::Content).empty()) return;
    const Text& question = GbkConstant(
        "网址复制成功\r\n\r\n点击：是--跳转到网页下载\r\n\r\n点击：否--只复制下载地址到剪切板");
    if (MessageBox(question, kBoxYesNo, Gbk("提示")) != kBoxYes) return;
    // The address comes from a web answer: only web addresses reach the browser.
    if (!IsWebAddress(g.downloadAddress)) return;
    if (Desktop* desktop = InstalledDesktop()) desktop->OpenInDefaultBrowser(g.downloadAddress);
}

void SendToThunder(MainWindow& w, const DownloadManagerFactory& makeAgent) {
    const Text address = w.ReadText(Control::编辑框2, Property::Content);
    const Text fileName = w.ReadText(Control::标签3, Property::Caption);
    std::unique_ptr<DownloadManagerAgent> agent = makeAgent ? makeAgent() : nullptr;
    if (!agent) {
        const Text& failure = GbkConstant(
            "无法启动迅雷！\r\n\r\n1:"
            "可能你的电脑未安装迅雷软件\r\n\r\n2：如果无法启动，请手动开启");
        MessageBox(failure, kBoxIconInformation, Gbk("提示"));
        return;
    }
    // The address comes from a web answer: a local file or another scheme is not handed over.
    if (IsWebAddress(address)) agent->AddTask(address, fileName, {});
    agent->CommitTasks2(1);
}

void DownloadInBrowserBox(MainWindow& w) {
    w.WriteProperty(Control::超文本浏览框1, Property::Address,
                    w.ReadText(Control::编辑框2, Property::Content));
    w.WriteProperty(Control::时钟3, Property::Period, kBrowserResetMs);
}

void ResetBrowserBox(MainWindow& w) {
    w.WriteProperty(Control::时钟3, Property::Period, 0);
    w.WriteProperty(Control::超文本浏览框1, Property::Address, Text());
}

void DownloadNewVersion(MainWindow& w, const Globals& g) {
    w.WriteProperty(Control::超文本浏览框1, Property::Address, g.newVersionUrl);
}

void InstallHandOffHandlers(MainWindow& w, DownloadManagerFactory makeAgent) {
    // Handlers take the global state when they run, so a click after shut-down finds none.
    w.SetHandler(Control::按钮2, Event::Clicked, [&w](std::int32_t) {
        if (auto g = CurrentGlobals()) CopyAddress(w, *g);
    });
    w.SetHandler(
        Control::按钮6, Event::Clicked,
        [&w, makeAgent = std::move(makeAgent)](std::int32_t) { SendToThunder(w, makeAgent); });
    w.SetHandler(Control::按钮7, Event::Clicked, [&w](std::int32_t) { DownloadInBrowserBox(w); });
    w.SetHandler(Control::时钟3, Event::Tick, [&w](std::int32_t) { ResetBrowserBox(w); });
    w.SetHandler(Control::按钮5, Event::Clicked, [&w](std::int32_t) {
        if (auto g = CurrentGlobals()) DownloadNewVersion(w, *g);
    });
}

}  // namespace torvessa
