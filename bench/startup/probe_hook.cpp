// Linked into the start-up benchmark's copy of the program only: reports the first frame and
// exits, long before 时钟1's first tick. Qt runs the hook as the application object is made.
#include <QCoreApplication>

#include "bench/startup/shown_probe.h"

namespace {

void InstallShownProbe() { torvessa::bench::ReportWhenShown(); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallShownProbe)
