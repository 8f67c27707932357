// Entry point: wires the Qt desktop to the window model and runs the program.
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>

#include "app/hand_offs.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/resolve_command.h"
#include "platform/aria2/aria2_agent.h"
#include "platform/browser/web_engine_env.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/qt_program_host.h"
#include "remote/chain_control.h"
#include "remote/usage_counter.h"

int main(int argc, char** argv) {
    // The engine reads these once, when the browser box first loads it. Qt::AA_ShareOpenGLContexts
    // is left unset on purpose: it makes every start create an OpenGL context (measured: +40 ms
    // and +57 MB before the first frame), and the engine draws in software (--disable-gpu).
    torvessa::PrepareWebEngineEnvironment();
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.torvessa.Torvessa"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/torvessa/icon48.png")));

    torvessa::MainWindow window;
    torvessa::QtDesktop desktop;
    torvessa::InstallDesktop(&desktop);
    torvessa::QtProgramHost host;
    torvessa::InstallHandOffHandlers(window, [] { return torvessa::CreateAria2Agent(); });
    torvessa::InstallRemoteHandlers(window);
    const int status = torvessa::RunProgram(host, window, torvessa::PrepareResolveCommand(window));
    torvessa::StopRemoteChain();

    // RunProgram has run the exit hook. Worker threads may still be using the model, the desktop
    // and static state, so nothing is destroyed under them: the process ends here, at once.
    std::fflush(nullptr);
    std::_Exit(status);
}
