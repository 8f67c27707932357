// MainWindow as a model: the named controls with their kinds, places and initial states, their
// properties, and the events that reach the handlers. No toolkit here: a view renders the model.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <variant>

#include "text/text.h"

namespace torvessa {

// The controls, named as in the window layout.
// clang-format off
enum class Control {
    标签1, 编辑框1, 按钮1, 按钮2, 按钮6, 按钮7, 标签11, 编辑框2, 标签2, 标签3, 标签4, 标签6, 标签7,
    当前版本号, 标签12, 按钮5, 标签9, 图片框1, 图片框2, 标签8, 标签10, 标签5, 编辑框3, 编辑框4,
    按钮4, 超文本浏览框1, 时钟1, 时钟2, 时钟3,
};
// clang-format on
inline constexpr int kControlCount = static_cast<int>(Control::时钟3) + 1;

enum class ControlKind { Label, Button, EditBox, PictureBox, Timer, BrowserBox };

enum class Property {
    Caption,   // label and button caption (Text)
    Content,   // edit box content (Text)
    Address,   // browser box address (Text); every write navigates
    Disabled,  // bool
    Visible,   // bool
    Left,      // int32, client pixels
    Top,
    Width,
    Height,
    Period,  // timer period in ms (int32); 0 stops; writing the current period changes nothing
};

using PropertyValue = std::variant<Text, bool, std::int32_t>;

// A value as the type its property carries: empty, false or 0 when it holds another alternative.
Text TextOf(PropertyValue value);
bool BoolOf(const PropertyValue& value);
std::int32_t IntOf(const PropertyValue& value);

enum class Align { Left, Center };

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// One row of the layout table. Texts are UTF-8 here; the model holds them as GBK.
struct ControlSpec {
    Control id;
    std::string_view name;  // the control's name, UTF-8
    ControlKind kind;
    std::int32_t left, top, width, height;
    std::string_view initialText;
    bool visible = true;
    bool disabled = false;
    bool focusable = false;
    bool multiline = false;       // edit boxes
    bool scrollBars = false;      // edit boxes: both scroll bars
    Align align = Align::Left;    // labels
    Rgb color{};                  // labels
    std::int32_t fontPixels = 0;  // 0: the window's default font
};

// The window's fixed facts.
inline constexpr std::string_view kWindowTitle = "Torvessa";
inline constexpr std::int32_t kClientWidth = 576;
inline constexpr std::int32_t kClientHeight = 280;

std::span<const ControlSpec> ControlTable();
const ControlSpec& SpecOf(Control control);

// The properties a kind of control has, in the order a view shows them when it starts.
std::span<const Property> PropertiesOf(ControlKind kind);

enum class Event { WindowCreated, Clicked, KeyPressed, Tick };
inline constexpr int kEventCount = static_cast<int>(Event::Tick) + 1;

// What the model asks of whoever renders it. Notify is called on the thread that wrote, with the
// model's lock released; a view on another thread marshals it to its own thread and reads the
// current value from the model (except for Address, where each write is one navigation).
class WindowView {
  public:
    virtual ~WindowView() = default;
    virtual void Notify(Control control, Property property, const PropertyValue& written) = 0;
};

class MainWindow {
  public:
    MainWindow();  // every control in its initial state, timers stopped

    // Both may be called from any thread; they never wait for the user-interface thread. A write
    // notifies the view only when it changes something, except that every Address write does.
    // Properties a kind does not have, and values of the wrong type, are ignored on write and
    // read as empty, false or 0.
    PropertyValue ReadProperty(Control control, Property property) const;
    void WriteProperty(Control control, Property property, const PropertyValue& value);

    Text ReadText(Control control, Property property) const;
    bool ReadBool(Control control, Property property) const;
    std::int32_t ReadInt(Control control, Property property) const;

    // The view reports what the user typed; the model stores it without notifying back.
    void UserEdited(Control control, const Text& content);

    // Returns once no other thread is still inside the previous view's Notify.
    void SetView(WindowView* view);

    // Handlers run on the user-interface thread; the argument is the key code for KeyPressed.
    using Handler = std::function<void(std::int32_t)>;
    void SetHandler(Control control, Event event, Handler handler);
    void SetWindowCreatedHandler(std::function<void()> handler);
    // Called by the view on the user-interface thread. Clicks and keys of a disabled or hidden
    // control, and ticks of a stopped timer, are dropped.
    void Deliver(Control control, Event event, std::int32_t argument = 0);
    void DeliverWindowCreated();

  private:
    struct ControlState {
        Text text;  // caption, content or address, whichever the kind has
        bool visible = true;
        bool disabled = false;
        std::int32_t left = 0, top = 0, width = 0, height = 0;
        std::int32_t period = 0;
    };
    using SharedHandler = std::shared_ptr<const Handler>;

    mutable std::mutex mutex_;
    std::array<ControlState, kControlCount> controls_;
    std::array<std::array<SharedHandler, kEventCount>, kControlCount> handlers_;
    std::shared_ptr<const std::function<void()>> windowCreated_;
    WindowView* view_ = nullptr;
    // Notify calls running outside the lock; SetView waits for them so that a view can be
    // destroyed as soon as it has been replaced.
    int notifying_ = 0;
    std::condition_variable notifyingDone_;
};

}  // namespace torvessa
