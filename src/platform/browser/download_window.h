// The small window that shows one download a page delivered: its name, the bytes so far, a bar,
// and when done a way to the folder it landed in.
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QWebEngineDownloadRequest;

namespace torvessa {

class DownloadWindow : public QWidget {
  public:
    // path: where the download is being written. The window deletes itself when closed; closing
    // it leaves the download running, only the cancel button stops it.
    DownloadWindow(QWebEngineDownloadRequest* download, const QString& path);

    // The engine hands a download that it retries after a broken transfer over as a new request,
    // possibly saved under another name; the window follows it there.
    void Track(QWebEngineDownloadRequest* download, const QString& path = {});

    // For a download that could not be given a file: says so in place of the progress.
    void SetFailure(const QString& text);

  private:
    void Refresh();

    QPointer<QWebEngineDownloadRequest> download_;
    QString path_;
    QString failure_;
    QLabel* name_;
    QLabel* bytes_;
    QLabel* state_;
    QProgressBar* bar_;
    QPushButton* open_folder_;
    QPushButton* cancel_;
};

}  // namespace torvessa
