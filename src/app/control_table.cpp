// The window's layout table: every control with its place, size, initial text and state, the
// few appearance facts (alignment, colour, font, edit-box style) that the layout depends on, and
// the properties each kind of control has.
#include <array>

#include "app/main_window.h"

namespace torvessa {
namespace {

using enum Control;
using K = ControlKind;

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kMagenta{255, 0, 255};

// Rows are in the order of enum Control, so a control's row is found by its number.
// clang-format off
constexpr std::array<ControlSpec, kControlCount> kTable{{
    {.id = 标签1, .name = "标签1", .kind = K::Label, .left = 8, .top = 8, .width = 88, .height = 24,
     .initialText = "网盘地址：", .align = Align::Center},
    {.id = 编辑框1, .name = "编辑框1", .kind = K::EditBox, .left = 96, .top = 8, .width = 384,
     .height = 24, .initialText = "http://pan.example.com/s/1Kq7vXp2mT9wLbN3cRdE8A",
     .focusable = true},
    {.id = 按钮1, .name = "按钮1", .kind = K::Button, .left = 496, .top = 8, .width = 80, .height = 24,
     .initialText = "获取真实地址", .focusable = true},
    {.id = 按钮2, .name = "按钮2", .kind = K::Button, .left = 144, .top = 32, .width = 80, .height = 24,
     .initialText = "复制地址", .disabled = true, .focusable = true},
    {.id = 按钮6, .name = "按钮6", .kind = K::Button, .left = 240, .top = 32, .width = 80, .height = 24,
     .initialText = "启动迅雷下载", .disabled = true, .focusable = true},
    {.id = 按钮7, .name = "按钮7", .kind = K::Button, .left = 336, .top = 32, .width = 80, .height = 24,
     .initialText = "HTTP下载", .disabled = true, .focusable = true},
    {.id = 标签11, .name = "标签11", .kind = K::Label, .left = 496, .top = 32, .width = 80,
     .height = 24, .initialText = "", .align = Align::Center},
    // The resolved address is long; it wraps, and the box stays disabled for good.
    {.id = 编辑框2, .name = "编辑框2", .kind = K::EditBox, .left = 0, .top = 56, .width = 576,
     .height = 104, .initialText = "", .disabled = true, .focusable = true, .multiline = true},
    {.id = 标签2, .name = "标签2", .kind = K::Label, .left = 0, .top = 160, .width = 48, .height = 24,
     .initialText = "文件名："},
    {.id = 标签3, .name = "标签3", .kind = K::Label, .left = 48, .top = 160, .width = 232, .height = 24,
     .initialText = "", .align = Align::Center},
    {.id = 标签4, .name = "标签4", .kind = K::Label, .left = 368, .top = 160, .width = 64, .height = 24,
     .initialText = "文件大小："},
    {.id = 标签6, .name = "标签6", .kind = K::Label, .left = 440, .top = 160, .width = 144,
     .height = 24, .initialText = ""},
    {.id = 标签7, .name = "标签7", .kind = K::Label, .left = 0, .top = 192, .width = 56, .height = 24,
     .initialText = "当前版本："},
    // The update check compares against this caption, so it is the running version.
    {.id = 当前版本号, .name = "当前版本号", .kind = K::Label, .left = 56, .top = 192, .width = 80,
     .height = 24, .initialText = "v15.10.20", .align = Align::Center, .color = kRed},
    {.id = 标签12, .name = "标签12", .kind = K::Label, .left = 136, .top = 192, .width = 192,
     .height = 24, .initialText = "支持以下网盘获取", .align = Align::Center, .color = kMagenta},
    // Same place as 标签12 and stacked above it; uncovered by the update notice.
    {.id = 按钮5, .name = "按钮5", .kind = K::Button, .left = 136, .top = 192, .width = 200,
     .height = 24, .initialText = "有新版本，点击我去下载！！", .visible = false, .focusable = true},
    {.id = 标签9, .name = "标签9", .kind = K::Label, .left = 336, .top = 192, .width = 240,
     .height = 24, .initialText = "", .align = Align::Center, .color = kRed},
    {.id = 图片框1, .name = "图片框1", .kind = K::PictureBox, .left = 0, .top = 216, .width = 576,
     .height = 32, .initialText = ""},
    {.id = 图片框2, .name = "图片框2", .kind = K::PictureBox, .left = 0, .top = 248, .width = 576,
     .height = 32, .initialText = ""},
    // The update notice: a sliver until the update check enlarges it over the upper window.
    {.id = 标签8, .name = "标签8", .kind = K::Label, .left = 0, .top = 0, .width = 8, .height = 24,
     .initialText = "请下载新版本使用！！！", .visible = false, .align = Align::Center, .color = kRed,
     .fontPixels = 48},
    // Off-screen working fields: the resolve command keeps its numbers in them.
    {.id = 标签10, .name = "标签10", .kind = K::Label, .left = 592, .top = 32, .width = 80,
     .height = 24, .initialText = "", .align = Align::Center},
    {.id = 标签5, .name = "标签5", .kind = K::Label, .left = 304, .top = 368, .width = 56, .height = 24,
     .initialText = "", .align = Align::Center},
    {.id = 编辑框3, .name = "编辑框3", .kind = K::EditBox, .left = 488, .top = 328, .width = 80,
     .height = 20, .initialText = "0", .focusable = true},
    {.id = 编辑框4, .name = "编辑框4", .kind = K::EditBox, .left = 600, .top = 248, .width = 416,
     .height = 96, .initialText = "", .focusable = true, .multiline = true, .scrollBars = true},
    {.id = 按钮4, .name = "按钮4", .kind = K::Button, .left = 472, .top = 360, .width = 80,
     .height = 40, .initialText = "播放音乐", .focusable = true},
    {.id = 超文本浏览框1, .name = "超文本浏览框1", .kind = K::BrowserBox, .left = 944, .top = 144, .width = 32,
     .height = 32, .initialText = "", .focusable = true},
    // Timers have no presence on screen; their places are kept only as the layout lists them.
    {.id = 时钟1, .name = "时钟1", .kind = K::Timer, .left = 88, .top = 336, .width = 26, .height = 26,
     .initialText = ""},
    {.id = 时钟2, .name = "时钟2", .kind = K::Timer, .left = 112, .top = 336, .width = 26, .height = 26,
     .initialText = ""},
    {.id = 时钟3, .name = "时钟3", .kind = K::Timer, .left = 944, .top = 112, .width = 24, .height = 26,
     .initialText = ""},
}};
// clang-format on

constexpr bool RowsFollowTheEnum() {
    for (int i = 0; i < kControlCount; ++i) {
        if (static_cast<int>(kTable[static_cast<std::size_t>(i)].id) != i) return false;
    }
    return true;
}
static_assert(RowsFollowTheEnum(), "SpecOf indexes the table by the control's number");

// Each kind's properties, in the order a starting view shows them. A picture box has none: it
// only ever shows its own image.
constexpr Property kLabelProperties[] = {Property::Caption, Property::Left,   Property::Top,
                                         Property::Width,   Property::Height, Property::Visible};
constexpr Property kButtonProperties[] = {Property::Caption, Property::Left,   Property::Top,
                                          Property::Width,   Property::Height, Property::Visible,
                                          Property::Disabled};
constexpr Property kEditBoxProperties[] = {Property::Content, Property::Disabled};
constexpr Property kTimerProperties[] = {Property::Period};
constexpr Property kBrowserBoxProperties[] = {Property::Address};

}  // namespace

std::span<const ControlSpec> ControlTable() { return kTable; }

const ControlSpec& SpecOf(Control control) { return kTable[static_cast<std::size_t>(control)]; }

std::span<const Property> PropertiesOf(ControlKind kind) {
    switch (kind) {
        case ControlKind::Label:
            return kLabelProperties;
        case ControlKind::Button:
            return kButtonProperties;
        case ControlKind::EditBox:
            return kEditBoxProperties;
        case ControlKind::Timer:
            return kTimerProperties;
        case ControlKind::BrowserBox:
            return kBrowserBoxProperties;
        case ControlKind::PictureBox:
            break;
    }
    return {};
}

}  // namespace torvessa
