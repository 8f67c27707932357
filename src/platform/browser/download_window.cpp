// The download progress window.
#include "platform/browser/download_window.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>

namespace torvessa {
namespace {

// The bar counts in thousandths: an int range cannot hold byte counts of 2 GiB and more.
constexpr int kBarSteps = 1000;

QString Size(qint64 bytes) { return QLocale().formattedDataSize(bytes); }

}  // namespace

// Builds the window's widgets and then calls Track with the first request; the path given here is
// shown until a later Track brings a different one.
DownloadWindow::DownloadWindow(QWebEngineDownloadRequest* download, const QString& path)
    : path_(path) {
    setObjectName(QStringLiteral("torvessaDownloadWindow"));
    // A closed window deletes itself, so anything holding it must hold it by a guarded pointer and
    // expect null afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("下载 - %1").arg(QFileInfo(path).fileName()));
    setMinimumWidth(360);

    name_ = new QLabel(QFileInfo(path).fileName());
    name_->setObjectName(QStringLiteral("name"));
    name_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bytes_ = new QLabel;
    bytes_->setObjectName(QStringLiteral("bytes"));
    state_ = new QLabel;
    state_->setObjectName(QStringLiteral("state"));
    bar_ = new QProgressBar;
    bar_->setObjectName(QStringLiteral("bar"));
    open_folder_ = new QPushButton(QStringLiteral("打开文件夹"));
    open_folder_->setObjectName(QStringLiteral("openFolder"));
    cancel_ = new QPushButton(QStringLiteral("取消下载"));
    cancel_->setObjectName(QStringLiteral("cancel"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(open_folder_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(name_);
    layout->addWidget(bar_);
    layout->addWidget(bytes_);
    layout->addWidget(state_);
    layout->addLayout(buttons);

    connect(open_folder_, &QPushButton::clicked, this, [this] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path_).absolutePath()));
    });
    // Cancels whichever request the window tracks at the moment, which Track may have replaced
    // since the window was made.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (download_) download_->cancel();
    });
    // No path is passed, so the one given to the constructor stays.
    Track(download);
}

// Points the window at a new request, as when the engine retries a transfer under the same id. The
// old request's signals to this window are cut first, so a stale attempt can no longer overwrite
// the labels. The name and title change only for a non-empty path that differs from the current
// one.
void DownloadWindow::Track(QWebEngineDownloadRequest* download, const QString& path) {
    if (download_) download_->disconnect(this);
    download_ = download;
    if (!path.isEmpty() && path != path_) {
        path_ = path;
        name_->setText(QFileInfo(path).fileName());
        setWindowTitle(QStringLiteral("下载 - %1").arg(QFileInfo(path).fileName()));
    }
    if (download) {
        connect(download, &QWebEngineDownloadRequest::receivedBytesChanged, this,
                &DownloadWindow::Refresh);
        connect(download, &QWebEngineDownloadRequest::totalBytesChanged, this,
                &DownloadWindow::Refresh);
        connect(download, &QWebEngineDownloadRequest::stateChanged, this, &DownloadWindow::Refresh);
        connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this,
                &DownloadWindow::Refresh);
    }
    Refresh();
}

// The text replaces the state line on this and every later refresh, whatever state the request
// reports.
void DownloadWindow::SetFailure(const QString& text) {
    failure_ = text;
    Refresh();
}

// Recomputes every label, the bar and both buttons from the tracked request alone, so any signal
// can call it at any time; with no request it leaves everything as it is.
void DownloadWindow::Refresh() {
    if (!download_) return;
    const qint64 received = download_->receivedBytes();
    const qint64 total = download_->totalBytes();
    const auto state = download_->state();
    const bool done = state == QWebEngineDownloadRequest::DownloadCompleted;

    if (total > 0) {
        bytes_->setText(QStringLiteral("%1 / %2").arg(Size(received), Size(total)));
        bar_->setRange(0, kBarSteps);
        // Example: 750 bytes of 3000 gives 750 * 1000 / 3000 = 250 steps. The product is taken in
        // 64 bits, and min keeps the bar at full when more arrives than announced.
        bar_->setValue(static_cast<int>(std::min<qint64>(received, total) * kBarSteps / total));
    } else {
        bytes_->setText(Size(received));
        // Without a length from the server the bar can only show that something is happening.
        bar_->setRange(0, done ? kBarSteps : 0);
        if (done) bar_->setValue(kBarSteps);
    }

    switch (state) {
        case QWebEngineDownloadRequest::DownloadRequested:
        case QWebEngineDownloadRequest::DownloadInProgress:
            state_->setText(QStringLiteral("正在下载到 %1").arg(QFileInfo(path_).absolutePath()));
            break;
        case QWebEngineDownloadRequest::DownloadCompleted:
            state_->setText(QStringLiteral("下载完成：%1").arg(path_));
            break;
        case QWebEngineDownloadRequest::DownloadCancelled:
            state_->setText(QStringLiteral("下载已取消"));
            break;
        case QWebEngineDownloadRequest::DownloadInterrupted:
            state_->setText(QStringLiteral("下载失败：%1").arg(download_->interruptReasonString()));
            break;
    }
    // Applied after the switch so a failure set by the caller wins over the engine's own state
    // text.
    if (!failure_.isEmpty()) state_->setText(failure_);
    // Opening the folder only makes sense once the file has its final content under its final
    // name.
    open_folder_->setEnabled(done);
    // From the state, not isFinished(): the engine reports some cancellations without ever
    // marking the download finished.
    cancel_->setEnabled(state == QWebEngineDownloadRequest::DownloadRequested ||
                        state == QWebEngineDownloadRequest::DownloadInProgress);
}

}  // namespace torvessa
