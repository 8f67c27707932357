// What start-up asks of the desktop, on Qt: the window's widgets and the event loop.
#pragma once

#include <memory>

#include "app/program.h"

namespace torvessa {

class QtWindowView;

class QtProgramHost final : public ProgramHost {
  public:
    QtProgramHost();
    ~QtProgramHost() override;

    void ShowWindow(MainWindow& window) override;
    void RunEventLoop() override;

    QtWindowView* View() const { return view_.get(); }

  private:
    std::unique_ptr<QtWindowView> view_;
};

}  // namespace torvessa
