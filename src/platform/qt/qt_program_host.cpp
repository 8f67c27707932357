// The window is shown centred, the model hears that it exists once it is on the screen, and
// closing it ends the process at once.
#include "platform/qt/qt_program_host.h"

#include <QApplication>
#include <QEvent>
#include <cstdio>
#include <cstdlib>

#include "platform/qt/window_view.h"

namespace torvessa {
namespace {

// Closing the window is the only way out of the program. The close may arrive while a handler
// waits for a worker inside a nested dispatch, where returning to the event loop could take up to
// the request's time-out, and workers may still hold the model: so the exit hook runs here and the
// process ends without unwinding anything a worker could still be using.
class EndOnClose : public QObject {
  public:
    explicit EndOnClose(QtWindowView* view) : QObject(view), view_(view) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            ReleaseGlobals();
            view_->PrepareToEnd();
            std::fflush(nullptr);
            std::_Exit(0);
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QtWindowView* view_;
};

}  // namespace

QtProgramHost::QtProgramHost() = default;
QtProgramHost::~QtProgramHost() = default;

void QtProgramHost::ShowWindow(MainWindow& window) {
    view_ = std::make_unique<QtWindowView>(window);
    view_->installEventFilter(new EndOnClose(view_.get()));
    view_->ShowCentred();
    window.DeliverWindowCreated();
}

void QtProgramHost::RunEventLoop() { QApplication::exec(); }

}  // namespace torvessa
