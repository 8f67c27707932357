// The window model: control state under one lock, property reads and writes from any thread, and
// delivery of events to the handlers on the thread that runs the window.
#include "app/main_window.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "text/gbk_literal.h"
#include "text/text_ops.h"

namespace torvessa {
namespace {

// Which window models the calling thread is notifying right now, so that SetView called from
// inside a Notify does not wait for itself.
thread_local std::vector<const MainWindow*> tNotifying;

// Guards every index into controls_ and handlers_: a Control cast from an integer outside
// 0..kControlCount-1 is rejected here rather than indexing past the arrays.
bool IsControl(Control control) {
    const int i = static_cast<int>(control);
    return i >= 0 && i < kControlCount;
}

bool IsEvent(Event event) {
    const int i = static_cast<int>(event);
    return i >= 0 && i < kEventCount;
}

std::size_t Index(Control control) { return static_cast<std::size_t>(control); }

// A linear search of the kind's property list, which is short enough that this stays cheap on
// every read and write.
bool KindHas(ControlKind kind, Property property) {
    const std::span<const Property> has = PropertiesOf(kind);
    return std::ranges::find(has, property) != has.end();
}

// What a property reads as where it does not apply; the alternative it holds is the type the
// property carries.
PropertyValue EmptyValue(Property property) {
    // Text properties yield an empty Text and flags false, while the numeric ones fall out of the
    // switch to int32 0. HoldsTypeOf compares against the alternative chosen here.
    switch (property) {
        case Property::Caption:
        case Property::Content:
        case Property::Address:
            return Text{};
        case Property::Disabled:
        case Property::Visible:
            return false;
        case Property::Left:
        case Property::Top:
        case Property::Width:
        case Property::Height:
        case Property::Period:
            break;
    }
    return std::int32_t{0};
}

// Compares variant alternatives only, not values. For example, writing bool true to Width gives
// index 1 against 2, and WriteProperty drops it.
bool HoldsTypeOf(Property property, const PropertyValue& value) {
    return value.index() == EmptyValue(property).index();
}

// IsControl is tested first, so SpecOf is reached only for a control in range.
bool Applies(Control control, Property property) {
    return IsControl(control) && KindHas(SpecOf(control).kind, property);
}

// A text ends at its first zero byte, as it would in the control itself.
Text Stored(const Text& text) { return Text(UpToZero(text)); }

}  // namespace

// The layout texts are converted from UTF-8 to GBK once here. A control missing from the table
// keeps the ControlState defaults. Period is set to 0 for every row, so each timer starts stopped
// until something writes a period.
MainWindow::MainWindow() {
    for (const ControlSpec& row : ControlTable()) {
        ControlState& state = controls_[Index(row.id)];
        state.text = Gbk(row.initialText);
        state.visible = row.visible;
        state.disabled = row.disabled;
        state.left = row.left;
        state.top = row.top;
        state.width = row.width;
        state.height = row.height;
        state.period = 0;
    }
}

// The property check needs no lock because it reads only the fixed table. The state is copied out
// under the lock, so a Text result is a copy that a later write cannot change.
PropertyValue MainWindow::ReadProperty(Control control, Property property) const {
    if (!Applies(control, property)) return EmptyValue(property);
    std::lock_guard lock(mutex_);
    const ControlState& state = controls_[Index(control)];
    switch (property) {
        case Property::Caption:
        case Property::Content:
        case Property::Address:
            return state.text;
        case Property::Disabled:
            return state.disabled;
        case Property::Visible:
            return state.visible;
        case Property::Left:
            return state.left;
        case Property::Top:
            return state.top;
        case Property::Width:
            return state.width;
        case Property::Height:
            return state.height;
        case Property::Period:
            return state.period;
    }
    // Reached only for a Property value outside the enum, which then reads as an int32 0.
    return EmptyValue(property);
}

// Takes the variant by value so the text can be moved out of a temporary from ReadProperty instead
// of being copied again.
Text TextOf(PropertyValue value) {
    if (auto* text = std::get_if<Text>(&value)) return std::move(*text);
    return {};
}

bool BoolOf(const PropertyValue& value) {
    const bool* flag = std::get_if<bool>(&value);
    return flag != nullptr && *flag;
}

std::int32_t IntOf(const PropertyValue& value) {
    const std::int32_t* number = std::get_if<std::int32_t>(&value);
    return number != nullptr ? *number : 0;
}

Text MainWindow::ReadText(Control control, Property property) const {
    return TextOf(ReadProperty(control, property));
}

bool MainWindow::ReadBool(Control control, Property property) const {
    return BoolOf(ReadProperty(control, property));
}

std::int32_t MainWindow::ReadInt(Control control, Property property) const {
    return IntOf(ReadProperty(control, property));
}

// Validates, updates the state and records the view under the lock, then calls Notify with the
// lock released so the view may read the model back.
void MainWindow::WriteProperty(Control control, Property property, const PropertyValue& value) {
    if (!Applies(control, property) || !HoldsTypeOf(property, value)) return;

    PropertyValue written;
    WindowView* view = nullptr;
    {
        std::lock_guard lock(mutex_);
        ControlState& state = controls_[Index(control)];
        // Reports whether the field changed, so that writing the value already held produces no
        // notification.
        const auto set = [](auto& field, auto next) {
            if (field == next) return false;
            field = std::move(next);
            return true;
        };
        bool changed = false;
        switch (property) {
            case Property::Caption:
            case Property::Content:
                // The comparison is made after truncation at the first zero byte, so writing
                // "ab\0c" over "ab" counts as no change.
                changed = set(state.text, Stored(std::get<Text>(value)));
                written = state.text;
                break;
            case Property::Address:
                // Every write is a navigation, a repeat of the shown address included.
                state.text = Stored(std::get<Text>(value));
                changed = true;
                written = state.text;
                break;
            case Property::Disabled:
                changed = set(state.disabled, std::get<bool>(value));
                written = state.disabled;
                break;
            case Property::Visible:
                changed = set(state.visible, std::get<bool>(value));
                written = state.visible;
                break;
            case Property::Left:
                changed = set(state.left, std::get<std::int32_t>(value));
                written = state.left;
                break;
            case Property::Top:
                changed = set(state.top, std::get<std::int32_t>(value));
                written = state.top;
                break;
            case Property::Width:
                // Sizes are clamped at zero, so a width of -5 is stored and notified as 0.
                changed = set(state.width, std::max(0, std::get<std::int32_t>(value)));
                written = state.width;
                break;
            case Property::Height:
                changed = set(state.height, std::max(0, std::get<std::int32_t>(value)));
                written = state.height;
                break;
            case Property::Period:
                // A negative period stops the timer like 0; the current period again must not
                // restart it, or its next tick would slip.
                changed = set(state.period, std::max(0, std::get<std::int32_t>(value)));
                written = state.period;
                break;
        }
        // Returning inside the block releases the lock before notifying_ is touched, so an
        // unchanged write, or a write with no view set, leaves no count behind.
        if (!changed || view_ == nullptr) return;
        view = view_;
        // Counted under the same lock that read view_, so a SetView that follows sees this call as
        // still running.
        ++notifying_;
    }
    // Recording this window on the thread lets a SetView made from within this Notify count the
    // call as its own instead of waiting for it.
    tNotifying.push_back(this);
    // The destructor runs even if Notify throws, so the thread-local entry is always popped and
    // the count always falls. The last call to finish wakes any SetView that is waiting.
    struct Done {
        MainWindow* window;
        ~Done() {
            tNotifying.pop_back();
            std::lock_guard lock(window->mutex_);
            if (--window->notifying_ == 0) window->notifyingDone_.notify_all();
        }
    } done{this};
    view->Notify(control, property, written);
}

// The content is stored without a change check and without notifying, because the view already
// shows what the user typed.
void MainWindow::UserEdited(Control control, const Text& content) {
    if (!Applies(control, Property::Content)) return;
    Text stored = Stored(content);
    std::lock_guard lock(mutex_);
    controls_[Index(control)].text = std::move(stored);
}

// Waits only for Notify calls made by other threads. For example, when called from inside a Notify
// on this thread, notifying_ is 1 and own is 1, so it returns at once instead of waiting for
// itself forever.
void MainWindow::SetView(WindowView* view) {
    std::unique_lock lock(mutex_);
    view_ = view;
    const auto own = std::count(tNotifying.begin(), tNotifying.end(), this);
    notifyingDone_.wait(lock, [&] { return notifying_ <= own; });
}

// WindowCreated handlers go to their own slot and are wrapped so that they are called with 0. An
// empty handler clears the slot.
void MainWindow::SetHandler(Control control, Event event, Handler handler) {
    if (!IsControl(control) || !IsEvent(event)) return;
    if (event == Event::WindowCreated) {
        SetWindowCreatedHandler(handler ? std::function<void()>([h = std::move(handler)] { h(0); })
                                        : nullptr);
        return;
    }
    // Held by shared_ptr so that Deliver can copy it under the lock and call it outside. A handler
    // replaced while it is running stays alive until that call returns.
    auto shared = handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr;
    std::lock_guard lock(mutex_);
    handlers_[Index(control)][static_cast<std::size_t>(event)] = std::move(shared);
}

void MainWindow::SetWindowCreatedHandler(std::function<void()> handler) {
    auto shared =
        handler ? std::make_shared<const std::function<void()>>(std::move(handler)) : nullptr;
    std::lock_guard lock(mutex_);
    windowCreated_ = std::move(shared);
}

void MainWindow::Deliver(Control control, Event event, std::int32_t argument) {
    // Tested before the range checks because the window-created handler does not depend on a
    // control.
    if (event == Event::WindowCreated) {
        DeliverWindowCreated();
        return;
    }
    if (!IsControl(control) || !IsEvent(event)) return;
    SharedHandler handler;
    {
        std::lock_guard lock(mutex_);
        const ControlState& state = controls_[Index(control)];
        // The view may still show a control as it was before a write from another thread reached
        // it; a greyed-out or hidden control takes no input and a stopped timer does not tick,
        // whatever was already queued.
        if ((event == Event::Clicked || event == Event::KeyPressed) &&
            (state.disabled || !state.visible)) {
            return;
        }
        // A tick already queued when the period was set to 0 is dropped here.
        if (event == Event::Tick && state.period == 0) return;
        handler = handlers_[Index(control)][static_cast<std::size_t>(event)];
    }
    // Called outside the lock: the mutex is not recursive, and a handler that reads or writes
    // properties would otherwise deadlock.
    if (handler) (*handler)(argument);
}

// Copies the shared handler under the lock, then calls it unlocked, as Deliver does.
void MainWindow::DeliverWindowCreated() {
    std::shared_ptr<const std::function<void()>> handler;
    {
        std::lock_guard lock(mutex_);
        handler = windowCreated_;
    }
    if (handler) (*handler)();
}

}  // namespace torvessa
