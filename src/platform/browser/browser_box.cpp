// The browser box module: a web view that shows nothing of its own accord, navigates on every
// address it is given, and saves what pages deliver as downloads into the download folder.
#include <QAuthenticator>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QOpenGLContext>
#include <QPointer>
#include <QStandardPaths>
#include <QWebEngineCertificateError>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <utility>

#include "host/address_policy.h"
#include "platform/browser/browser_module.h"
#include "platform/browser/download_target.h"
#include "platform/browser/download_window.h"

// Qt's process-wide shared GL context. Exported by QtGui for its companion modules but declared
// only in a private header, hence here.
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace torvessa {
namespace {

// The engine expects the shared GL context that Qt makes at start-up when asked to before the
// application exists. Asking there would make every start pay for a GL context (tens of
// milliseconds and megabytes) even when nothing is ever browsed, so the context is made here, on
// first use, before the engine's first object. The engine goes on even when no GL is available.
void EnsureSharedGlContext() {
    if (qt_gl_global_share_context()) return;
    auto* context = new QOpenGLContext(qApp);
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    qt_gl_set_global_share_context(context);
}

// Every question a page could put to a person is answered "no" here: the view sits off-screen,
// so a dialog would appear from nowhere, and a modal one would stall the program.
class SilentPage : public QWebEnginePage {
  public:
    SilentPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
        connect(this, &QWebEnginePage::certificateError, this,
                [](QWebEngineCertificateError error) { error.rejectCertificate(); });
        // A null authenticator cancels the request instead of asking for a name and password.
        connect(this, &QWebEnginePage::authenticationRequired, this,
                [](const QUrl&, QAuthenticator* auth) { *auth = QAuthenticator(); });
        connect(
            this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [](const QUrl&, QAuthenticator* auth, const QString&) { *auth = QAuthenticator(); });
        connect(this, &QWebEnginePage::selectClientCertificate, this,
                [](QWebEngineClientCertificateSelection selection) { selection.selectNone(); });
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl& origin, Feature feature) {
                    setFeaturePermission(origin, feature, PermissionDeniedByUser);
                });
        connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
                [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
        connect(this, &QWebEnginePage::quotaRequested, this,
                [](QWebEngineQuotaRequest request) { request.reject(); });
        connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
                [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
        connect(this, &QWebEnginePage::fullScreenRequested, this,
                [](QWebEngineFullScreenRequest request) { request.reject(); });
    }

  protected:
    void javaScriptAlert(const QUrl&, const QString&) override {}

    bool javaScriptConfirm(const QUrl&, const QString& message) override {
        // The engine asks "leave this page?" through the same call; answering no there would let a
        // page keep the box from ever navigating again, and every address write must navigate.
        return message == LeavePageQuestion();
    }

    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override {
        return false;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}

    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override {
        return {};
    }

    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

  private:
    static QString LeavePageQuestion() {
        return QCoreApplication::translate("QWebEnginePage",
                                           "Are you sure you want to leave this page? Changes "
                                           "that you made may not be saved.");
    }
};

// An address comes from an untrusted web answer, so it cannot point the engine at local files or
// scripts. Any other scheme, and the empty address, loads a blank page, which still stops whatever
// was loading before.
QUrl TargetFor(const QString& address) {
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty()) return QUrl(QStringLiteral("about:blank"));
    QUrl url = QUrl::fromUserInput(trimmed);
    // A valid URL's scheme is ASCII, so Latin-1 loses nothing of it.
    const QByteArray scheme = url.scheme().toLatin1();
    if (!url.isValid() || !IsOpenableScheme(std::string_view(scheme.constData(), scheme.size()))) {
        return QUrl(QStringLiteral("about:blank"));
    }
    return url;
}

// Gives each download its own file and window. The engine retries a transfer that broke off by
// asking again with the same id, usually before the failed attempt reports anything; a retry keeps
// its window and the name it had claimed, or claims one afresh if that claim was given up.
class DownloadKeeper {
  public:
    void Accept(QWebEngineDownloadRequest* download) {
        if (download->state() != QWebEngineDownloadRequest::DownloadRequested) return;
        const quint32 id = download->id();
        auto known = entries_.find(id);
        QString name = download->suggestedFileName();
        if (name.isEmpty()) name = download->downloadFileName();
        if (known != entries_.end()) name = known->name;

        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QString path;
        if (known != entries_.end() && StillClaimed(known->path)) {
            path = known->path;
        } else {
            path = ReserveDownloadFile(folder, name);
        }
        QPointer<DownloadWindow> window = known != entries_.end() ? known->window : nullptr;
        if (known == entries_.end()) {
            window = new DownloadWindow(
                download,
                path.isEmpty() ? QDir(folder).absoluteFilePath(SafeDownloadName(name)) : path);
            window->show();
        }
        if (path.isEmpty()) {
            entries_.remove(id);
            download->cancel();
            if (window) {
                window->Track(download);
                window->SetFailure(QStringLiteral("无法在 %1 中创建文件").arg(folder));
            }
            return;
        }
        entries_.insert(id, Entry{name, path, window});

        const QFileInfo target(path);
        download->setDownloadDirectory(target.absolutePath());
        download->setDownloadFileName(target.fileName());
        // A window the user has closed stays closed.
        if (window) window->Track(download, path);
        QObject::connect(download, &QWebEngineDownloadRequest::stateChanged, download,
                         [this, id, path](QWebEngineDownloadRequest::DownloadState state) {
                             Settle(id, path, state);
                         });
        download->accept();
    }

    // The process ends without the engine's word on downloads still running. Their files are
    // still our empty claims (the engine writes beside them under ".download" and moves the data
    // in only on success), so they go; the partial data stays under its ".download" name.
    void Abandon() {
        for (const Entry& entry : std::as_const(entries_)) {
            if (StillClaimed(entry.path)) QFile::remove(entry.path);
        }
        entries_.clear();
    }

  private:
    struct Entry {
        QString name;
        QString path;
        QPointer<DownloadWindow> window;
    };

    // Our empty claim, not yet replaced by data: nothing but this download can own that file.
    static bool StillClaimed(const QString& path) {
        const QFileInfo file(path);
        return file.isFile() && !file.isSymLink() && file.size() == 0;
    }

    void Settle(quint32 id, const QString& path, QWebEngineDownloadRequest::DownloadState state) {
        switch (state) {
            case QWebEngineDownloadRequest::DownloadCompleted:
                entries_.remove(id);
                break;
            case QWebEngineDownloadRequest::DownloadCancelled:
                entries_.remove(id);
                [[fallthrough]];
            case QWebEngineDownloadRequest::DownloadInterrupted:
                // Still empty, the file is only our claim on the name; it must not stay behind
                // looking like a finished download. The engine writes beside it and moves its
                // data into place only on success.
                if (QFileInfo(path).size() == 0) QFile::remove(path);
                break;
            default:
                break;
        }
    }

    QHash<quint32, Entry> entries_;
};

class BrowserBox final : public BrowserBoxModule {
  public:
    explicit BrowserBox(QWidget* host) {
        EnsureSharedGlContext();
        // No storage name: off the record, nothing of the pages is kept on disk.
        profile_ = new QWebEngineProfile;
        profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile_->setSpellCheckEnabled(false);
        QObject::connect(profile_, &QWebEngineProfile::downloadRequested, profile_,
                         [this](QWebEngineDownloadRequest* download) { keeper_.Accept(download); });

        view_ = new QWebEngineView(host);
        view_->setPage(new SilentPage(profile_, view_));
        view_->setContextMenuPolicy(Qt::NoContextMenu);
        QWebEngineSettings* settings = view_->page()->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
        settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);

        if (!host->layout()) {
            auto* layout = new QHBoxLayout(host);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        host->layout()->addWidget(view_);
        view_->show();
    }

    ~BrowserBox() override {
        // The page must go before its profile; the page is a child of the view.
        delete view_.data();
        delete profile_.data();
    }

    void Navigate(const QString& address) override {
        if (view_) view_->page()->load(TargetFor(address));
    }

    void AbandonDownloads() override { keeper_.Abandon(); }

  private:
    DownloadKeeper keeper_;
    // Guarded: the host may be destroyed, and the view with it, before this object.
    QPointer<QWebEngineProfile> profile_;
    QPointer<QWebEngineView> view_;
};

}  // namespace
}  // namespace torvessa

extern "C" Q_DECL_EXPORT torvessa::BrowserBoxModule* TorvessaCreateBrowserBox(QWidget* host) {
    if (!host) return nullptr;
    return new torvessa::BrowserBox(host);
}
