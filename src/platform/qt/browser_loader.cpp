// Finds and loads the web-engine module the first time the browser box is given an address.
#include "platform/qt/browser_loader.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QtGlobal>

#include "platform/browser/browser_module.h"

namespace torvessa {
namespace {

constexpr char kModuleFile[] = "libtorvessa_browser.so";

// Beside the executable in the build tree; ../lib/torvessa in an installed tree. Only places tied
// to the executable itself are searched, never the current folder or the library path.
QStringList ModuleCandidates() {
    const QDir exe(QCoreApplication::applicationDirPath());
    return {exe.absoluteFilePath(QString::fromLatin1(kModuleFile)),
            QDir::cleanPath(exe.absoluteFilePath(QStringLiteral("../lib/torvessa/") +
                                                 QString::fromLatin1(kModuleFile)))};
}

using CreateFn = BrowserBoxModule* (*)(QWidget*);

}  // namespace

BrowserBoxLoader::BrowserBoxLoader(QWidget* host) : host_(host) {}

// The library itself stays mapped: the engine starts threads and registers exit handlers that
// cannot survive its code going away.
BrowserBoxLoader::~BrowserBoxLoader() = default;

bool BrowserBoxLoader::IsLoaded() const { return module_ != nullptr; }

void BrowserBoxLoader::AbandonDownloads() {
    if (module_) module_->AbandonDownloads();
}

void BrowserBoxLoader::Navigate(const QString& address) {
    if (!module_) {
        if (!host_) return;
        // Tried again on every write while it fails, so a module installed later is picked up.
        for (const QString& path : ModuleCandidates()) {
            if (!QFile::exists(path)) continue;
            void* library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
            if (!library) {
                qWarning("browser box: cannot load %s: %s", qPrintable(path), dlerror());
                continue;
            }
            auto create = reinterpret_cast<CreateFn>(dlsym(library, "TorvessaCreateBrowserBox"));
            BrowserBoxModule* module = create ? create(host_) : nullptr;
            if (!module) {
                qWarning("browser box: %s made no browser", qPrintable(path));
                continue;
            }
            library_ = library;
            module_.reset(module);
            break;
        }
        if (!module_) {
            qWarning("browser box: no usable %s beside the program or in ../lib/torvessa",
                     kModuleFile);
            return;
        }
    }
    module_->Navigate(address);
}

}  // namespace torvessa
