// Start-up probe shared by the program's benchmark build and the bare window: at the first frame
// of a top-level window it prints the monotonic clock, the resident memory and whether the web
// engine is mapped, then ends the process.
#pragma once

#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace torvessa::bench {

class ShownProbe : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!fired_ && event->type() == QEvent::Paint && widget != nullptr && widget->isWindow()) {
            fired_ = true;
            // Reported once the paint has been handed to the display, not when it starts.
            QTimer::singleShot(0, [] { Report(); });
        }
        return false;
    }

  private:
    static long ResidentKb() {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
        return -1;
    }
    static bool WebEngineMapped() {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngine");
    }
    static void Report() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("shown_ns=%lld rss_kb=%ld webengine=%d\n",
                    static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, ResidentKb(),
                    WebEngineMapped() ? 1 : 0);
        std::fflush(stdout);
        _exit(0);
    }
    bool fired_ = false;
};

// Call right after the application object exists.
inline void ReportWhenShown() {
    QCoreApplication::instance()->installEventFilter(new ShownProbe(QCoreApplication::instance()));
}

}  // namespace torvessa::bench
