// The resolve command and its elapsed-time tick. Numbers travel as captions of off-screen labels
// and are read and written with the program's number rules, which the displays depend on.
#include "app/resolve_command.h"

#include <string_view>

#include "app/download_name.h"
#include "app/endpoints.h"
#include "app/nfd_resolver.h"
#include "host/desktop.h"
#include "http/size_probe.h"
#include "http/threaded_request.h"
#include "text/codepage.h"
#include "text/extract.h"
#include "text/gbk_literal.h"
#include "text/numbers.h"
#include "text/text_ops.h"
#include "text/utf8.h"

namespace torvessa {
namespace {

constexpr const char* kCallback = "quenlo";
constexpr const char* kToken = "7f04c2d9e85b13fa6c20d4b97e1a5c38";
constexpr std::string_view kNameStart = "files\":\"";
constexpr std::string_view kNameEnd = "\",\"download";
constexpr std::string_view kAddressStart = "\"download\":\"";
constexpr std::string_view kAddressEnd = "\",\"error";

void SetCaption(MainWindow& w, Control c, const Text& text) {
    w.WriteProperty(c, Property::Caption, text);
}
void SetContent(MainWindow& w, Control c, const Text& text) {
    w.WriteProperty(c, Property::Content, text);
}
void SetDisabled(MainWindow& w, Control c, bool disabled) {
    w.WriteProperty(c, Property::Disabled, disabled);
}
Text Caption(const MainWindow& w, Control c) { return w.ReadText(c, Property::Caption); }
Text Content(const MainWindow& w, Control c) { return w.ReadText(c, Property::Content); }

// The file name is a JSON string: its escapes are decoded once, left to right, before it is cut
// out. Deleting the backslashes first would turn \u escapes into letters and an escaped backslash
// before "u" into a bogus escape; answers whose markers arrive escaped still match once decoded.
Text FileName(const Text& answer) {
    return TextBetween(DecodeJsonEscapes(answer), Text(kNameStart), Text(kNameEnd));
}

// A probe that failed answers below 0, which the size rules would show as "-0 MB".
void ShowUnknownSizeIfNone(MainWindow& w, std::int64_t probed) {
    if (probed < 1) SetCaption(w, Control::标签6, Gbk("未知大小"));
}

void ShowFailure(MainWindow& w) {
    const Text& text = GbkConstant(
        "获取失败\r\n\r\n原因1：可能你输入的网址有误\r\n\r\n原因2：可能你输入的共享网址已被取消"
        "共享\r\n\r\n"
        "原因3：可能服务器压力太大，请等待30秒后重试！");
    w.WriteProperty(Control::时钟2, Property::Period, 0);
    MessageBox(text, kBoxIconInformation, Gbk("失败原因"));
    SetDisabled(w, Control::按钮1, false);
    SetDisabled(w, Control::按钮2, true);
    SetDisabled(w, Control::编辑框1, false);
    SetContent(w, Control::编辑框3, "0");
    SetCaption(w, Control::按钮1, Gbk("获取真实地址"));
}

// Steps 1 to 5: the fields cleared, the controls disabled, the timer started, the attempt counted.
void BeginCommand(MainWindow& w, Globals& g) {
    SetCaption(w, Control::标签10, "0");
    SetCaption(w, Control::标签11, {});
    SetContent(w, Control::编辑框2, {});
    SetCaption(w, Control::标签5, {});
    SetCaption(w, Control::标签6, {});
    SetCaption(w, Control::标签3, {});
    w.WriteProperty(Control::时钟2, Property::Period, 100);
    for (const Control c :
         {Control::按钮1, Control::按钮2, Control::按钮6, Control::按钮7, Control::编辑框1}) {
        SetDisabled(w, c, true);
    }

    const double attempts = TextToInt(Content(w, Control::编辑框3)) + 1.0;
    SetContent(w, Control::编辑框3, RealToText(attempts));
    SetCaption(w, Control::按钮1, Gbk("获取中..") + Content(w, Control::编辑框3));

    g.downloadNameUtf8.clear();
    g.downloadExpirationMs.reset();
    g.downloadExpires.clear();
    g.resolverOutcome = NfdOutcome::kNoAddress;
    g.resolverMessage.clear();
    g.resolverProblem.clear();
}

// From the failure check to step 24: the controls enabled again and the timer stopped.
void EndCommand(MainWindow& w) {
    if (Content(w, Control::编辑框3) == "5") {
        ShowFailure(w);
        return;
    }
    if (Caption(w, Control::标签5) == "0") SetCaption(w, Control::标签6, Gbk("未知大小"));
    SetDisabled(w, Control::按钮1, false);
    SetCaption(w, Control::按钮1, Gbk("获取真实地址"));
    for (const Control c : {Control::按钮2, Control::按钮6, Control::按钮7, Control::编辑框1}) {
        SetDisabled(w, c, false);
    }
    SetContent(w, Control::编辑框3, "0");
    w.WriteProperty(Control::时钟2, Property::Period, 0);
}

}  // namespace

Text ResolverRequestAddress(const Text& resolverHost, const Text& link) {
    return "http://" + resolverHost + "/pan?url=" + link + "&echo=json&callback=" + kCallback +
           "&token=" + kToken;
}

void ShowSize(MainWindow& w) {
    const double megabytes = static_cast<double>(TextToInt64(Caption(w, Control::标签5))) / 1048576;
    SetCaption(w, Control::标签5, RealToText(megabytes));
    const double single = static_cast<double>(TextToFloat(Caption(w, Control::标签5)));
    SetCaption(w, Control::标签5, RealToText(RoundReal(single, 2)));
    const Text shown = Caption(w, Control::标签5);
    if (TextLength(shown) < 7) {
        SetCaption(w, Control::标签6, shown + " MB");
    } else {
        const double gigabytes = static_cast<double>(TextToInt64(shown)) / 1024;
        SetCaption(w, Control::标签6, RealToText(RoundReal(gigabytes, 2)) + " GB");
    }
}

void TickElapsedTime(MainWindow& w) {
    const double seconds = static_cast<double>(TextToFloat(Caption(w, Control::标签10))) + 0.1;
    SetCaption(w, Control::标签10, RealToText(RoundReal(seconds, 3)));
    SetCaption(w, Control::标签11, Gbk("用时：") + Caption(w, Control::标签10) + Gbk("  秒"));
}

void ResolveLink(MainWindow& w, Globals& g, const Text& resolverHost) {
    BeginCommand(w, g);

    g.resolveRawAnswer =
        FetchText(ResolverRequestAddress(resolverHost, Content(w, Control::编辑框1)));
    g.resolveAnswer = Utf8ToAnsi(g.resolveRawAnswer);
    const Text converted = g.resolveAnswer;
    g.resolveAnswer = RemoveAllOf(g.resolveAnswer, "\\");

    SetCaption(w, Control::标签3, FileName(converted));
    SetContent(w, Control::编辑框2,
               TextBetween(g.resolveAnswer, Text(kAddressStart), Text(kAddressEnd)));
    g.downloadAddress = Content(w, Control::编辑框2);
    const std::int64_t probed = ProbeRemoteSize(g.downloadAddress);
    SetCaption(w, Control::标签5, IntToText(probed));
    ShowSize(w);
    ShowUnknownSizeIfNone(w, probed);

    if (Content(w, Control::编辑框2).empty()) {
        g.resolveAnswer = RemoveAllOf(g.resolveRawAnswer, "\\");
        g.downloadAddress = TextBetween(g.resolveAnswer, Text(kAddressStart), Text(kAddressEnd));
        SetContent(w, Control::编辑框2, g.downloadAddress);
        SetCaption(w, Control::标签3, FileName(g.resolveRawAnswer));
        const std::int64_t probedAgain = ProbeRemoteSize(g.downloadAddress);
        SetCaption(w, Control::标签5, IntToText(probedAgain));
        ShowSize(w);
        SetCaption(w, Control::标签6, Caption(w, Control::标签5) + " MB");
        ShowUnknownSizeIfNone(w, probedAgain);
    }
    // This resolver's name is known only in GBK; it is the best the hand-offs can have.
    g.downloadNameUtf8 = GbkToUtf8(Caption(w, Control::标签3));
    if (!g.downloadAddress.empty()) g.resolverOutcome = NfdOutcome::kAddress;

    EndCommand(w);
}

void ResolveLinkWithNfd(MainWindow& w, Globals& g, std::string_view baseUrl) {
    BeginCommand(w, g);

    // The answer is read whole by the JSON parser, so there is no raw copy to cut a second time.
    g.resolveRawAnswer.clear();
    g.resolveAnswer.clear();
    const NfdAnswer answer = AskNfdResolver(baseUrl, Content(w, Control::编辑框1));
    g.resolverOutcome = answer.outcome;
    g.resolverMessage = answer.message;
    g.resolverProblem = answer.problem;

    SetContent(w, Control::编辑框2, AddressForWindow(answer.address));
    g.downloadAddress = Content(w, Control::编辑框2);
    // The name is the file server's, so it is known only once the probe has asked it.
    const ProbeAnswer probe = ProbeRemoteSizeWithHeaders(g.downloadAddress);
    if (answer.ok()) {
        const DownloadName name =
            DownloadNameFor(probe.size >= 0 ? probe.rawHeaders : Text(), answer.address);
        SetCaption(w, Control::标签3, name.gbk);
        g.downloadNameUtf8 = name.utf8;
        g.downloadExpirationMs = answer.expirationMs;
        g.downloadExpires = answer.expires;
    }
    SetCaption(w, Control::标签5, IntToText(probe.size));
    ShowSize(w);
    ShowUnknownSizeIfNone(w, probe.size);

    EndCommand(w);
}

void ResolveLink(MainWindow& window, Globals& globals) {
    if (globals.resolver.kind == ResolverKind::kNfd) {
        ResolveLinkWithNfd(window, globals, globals.resolver.url);
    } else {
        ResolveLink(window, globals, Text(kResolverHost));
    }
}

std::function<void()> PrepareResolveCommand(MainWindow& window) {
    window.SetHandler(Control::时钟2, Event::Tick,
                      [&window](std::int32_t) { TickElapsedTime(window); });
    return [&window] {
        if (auto globals = CurrentGlobals()) ResolveLink(window, *globals);
    };
}

}  // namespace torvessa
