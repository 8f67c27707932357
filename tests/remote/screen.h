// A window on a headless desktop that keeps every property write in order and can act while a
// message box is up, for watching the remote routines from the outside.
#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "headless_desktop.h"

namespace torvessa::test_support {

class ScriptedDesktop : public HeadlessDesktop {
  public:
    using HeadlessDesktop::HeadlessDesktop;
    int MessageBox(const Text& text, int flags, const Text& title) override {
        if (duringBox) duringBox();
        return HeadlessDesktop::MessageBox(text, flags, title);
    }
    std::function<void()> duringBox;  // runs on the thread that shows the box
};

class Screen : public WindowView {
  public:
    Screen() { window.SetView(this); }
    ~Screen() override { window.SetView(&desktop); }

    void Notify(Control control, Property property, const PropertyValue& written) override {
        {
            const std::lock_guard lock(mutex_);
            writes_.emplace_back(control, property);
        }
        desktop.Notify(control, property, written);
    }
    std::vector<std::pair<Control, Property>> Writes() const {
        const std::lock_guard lock(mutex_);
        return writes_;
    }
    Text Caption(Control c) const { return window.ReadText(c, Property::Caption); }
    bool Visible(Control c) const { return window.ReadBool(c, Property::Visible); }

    MainWindow window;
    ScriptedDesktop desktop{window};

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<Control, Property>> writes_;
};

}  // namespace torvessa::test_support
