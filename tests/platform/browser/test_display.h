// The display the browser-box tests run on: Qt's offscreen platform by default, or, with --xvfb,
// a private X server that the test starts and stops itself, as on a real desktop.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace torvessa::test {

class TestDisplay {
  public:
    // Takes --xvfb out of the arguments.
    TestDisplay(int& argc, char** argv) {
        bool xvfb = false;
        int kept = 1;
        for (int i = 1; i < argc; ++i) {
            if (std::string(argv[i]) == "--xvfb") {
                xvfb = true;
            } else {
                argv[kept++] = argv[i];
            }
        }
        argc = kept;
        if (!xvfb) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            ready_ = true;
            return;
        }
        ready_ = StartXvfb();
    }

    ~TestDisplay() {
        if (server_ <= 0) return;
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
    }

    bool Ready() const { return ready_; }

  private:
    // -displayfd lets the server pick a free display and report it, so parallel runs never race
    // for the same number.
    bool StartXvfb() {
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0) return false;
        server_ = fork();
        if (server_ == 0) {
            dup2(report[1], 3);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(report[1]);
        if (server_ < 0) {
            close(report[0]);
            return false;
        }
        std::string number;
        pollfd wait{report[0], POLLIN, 0};
        char c = 0;
        // Bounded: a server that does not come up within 20 s fails the run.
        while (poll(&wait, 1, 20000) > 0 && read(report[0], &c, 1) == 1 && c != '\n') number += c;
        close(report[0]);
        if (number.empty()) {
            std::fprintf(stderr, "Xvfb did not start\n");
            return false;
        }
        qputenv("DISPLAY", QByteArray(":") + number.c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }

    pid_t server_ = 0;
    bool ready_ = false;
};

}  // namespace torvessa::test
