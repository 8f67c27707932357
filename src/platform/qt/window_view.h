// The main window on Qt: one native widget per control of the model, placed at its client pixels,
// with the model's events delivered from the widgets and the model's writes applied to them.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>

#include "app/main_window.h"

class QTimer;

namespace torvessa {

class BrowserBoxLoader;

// No Q_OBJECT: moc cannot read the model's Chinese identifiers, and nothing here needs it.
class QtWindowView : public QWidget, public WindowView {
  public:
    // Builds every control from the layout table in the model's current state and becomes the
    // model's view. The model must outlive the view.
    explicit QtWindowView(MainWindow& model);
    ~QtWindowView() override;

    // Shows the window centred on its screen.
    void ShowCentred();
    // The process ends right after this: the timers stop, the window goes, downloads of the
    // browser box are abandoned and a copied text is handed to the clipboard manager.
    void PrepareToEnd();

    // Any thread; applied on the window's thread.
    void Notify(Control control, Property property, const PropertyValue& written) override;

    QWidget* WidgetOf(Control control) const;
    QTimer* TimerOf(Control control) const;
    BrowserBoxLoader* Browser() const { return browser_.get(); }

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Build();
    // One factory for each kind of control; Build places what they make as the layout says.
    QWidget* MakeWidget(const ControlSpec& row);
    QTimer* MakeTimer(const ControlSpec& row);
    QWidget* MakeLabel(const ControlSpec& row);
    QWidget* MakeButton(const ControlSpec& row);
    QWidget* MakeLineBox(const ControlSpec& row);
    QWidget* MakeMultiLineBox(const ControlSpec& row);
    QWidget* MakePictureBox();
    QWidget* MakeBrowserBox();
    // Draws the banners for the screen's current scale.
    void PaintPictures();
    void Apply(Control control, Property property, const PropertyValue& value);
    void ApplyPeriod(Control control, std::int32_t period);
    void SetContent(Control control, const Text& content);
    void KeepStacking(Control control);
    void HoldFocusFrom(QWidget* widget);
    void GiveFocusBackTo(QWidget* widget);

    MainWindow& model_;
    std::array<QWidget*, kControlCount> widgets_{};
    std::array<QTimer*, kControlCount> timers_{};
    std::unique_ptr<BrowserBoxLoader> browser_;
    bool applyingContent_ = false;
    qreal picturesRatio_ = 0;  // the device pixel ratio the banners were drawn for
    // The control whose focus the window holds while that control is greyed out or hidden.
    QPointer<QWidget> focusHeldFor_;
};

}  // namespace torvessa
