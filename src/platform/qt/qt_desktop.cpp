// Qt implementation of the desktop services. Widgets belong to the application's thread, so a
// worker's message box is built there while the worker waits for the answer.
#include "platform/qt/qt_desktop.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <memory>

#include "host/address_policy.h"
#include "host/worker.h"
#include "platform/qt/gbk_qstring.h"

namespace torvessa {
namespace {

constexpr int kButtonSetMask = 0xF;
constexpr int kIconMask = 0xF0;

enum ButtonSet {
    kOk = 0,
    kOkCancel = 1,
    kAbortRetryIgnore = 2,
    kYesNoCancel = 3,
    kYesNo = 4,
    kRetryCancel = 5
};

// A box closes by its close box or Escape only when it has a Cancel button or just OK, as the
// boxes the program was written against did; a Yes/No question needs Yes or No.
class AnswerBox : public QMessageBox {
  public:
    explicit AnswerBox(bool closable) : closable_(closable) {}

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (!closable_ && event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        if (!closable_ && clickedButton() == nullptr) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }

  private:
    bool closable_;
};

void AddButton(QMessageBox* box, QMessageBox::StandardButton which, const char* utf8Caption) {
    box->addButton(which)->setText(QString::fromUtf8(utf8Caption));
}

}  // namespace

int AnswerOf(const QMessageBox& box) {
    QAbstractButton* clicked = box.clickedButton();
    if (clicked == nullptr) return kBoxOk;
    switch (box.standardButton(clicked)) {
        case QMessageBox::Cancel:
            return kBoxCancel;
        case QMessageBox::Abort:
            return kBoxAbort;
        case QMessageBox::Retry:
            return kBoxRetry;
        case QMessageBox::Ignore:
            return kBoxIgnore;
        case QMessageBox::Yes:
            return kBoxYes;
        case QMessageBox::No:
            return kBoxNo;
        default:
            return kBoxOk;
    }
}

QtDesktop::QtDesktop() = default;
QtDesktop::~QtDesktop() = default;

bool QtDesktop::OnGuiThread() const {
    return QCoreApplication::instance() != nullptr &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

void QtDesktop::PumpMessages() {
    // A worker's thread has no event queue of its own; there this returns at once.
    if (OnGuiThread()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtDesktop::WaitForEvents(std::uint32_t timeoutMs) {
    if (woken_.exchange(false)) return;
    QAbstractEventDispatcher* dispatcher =
        OnGuiThread() ? QThread::currentThread()->eventDispatcher() : nullptr;
    if (dispatcher == nullptr) {
        std::unique_lock lock(wakeMutex_);
        wakeSignal_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return woken_.load(); });
        woken_ = false;
        return;
    }
    // The dispatcher sleeps in the kernel until a window event, Wake()'s wakeUp() or this timer;
    // whichever comes first is dispatched and ends the wait. A Wake() that lands during the wait
    // leaves its flag set: the next wait then returns at once instead of losing it.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.start(std::chrono::milliseconds(timeoutMs));
    dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void QtDesktop::Wake() {
    {
        std::lock_guard lock(wakeMutex_);
        woken_ = true;
    }
    wakeSignal_.notify_all();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        if (QAbstractEventDispatcher* dispatcher = app->thread()->eventDispatcher()) {
            dispatcher->wakeUp();
        }
    }
}

QMessageBox* QtDesktop::CreateBox(const Text& text, int flags, const Text& title,
                                  Qt::WindowModality modality) {
    const int set = flags & kButtonSetMask;
    const bool closable =
        set == kOk || set == kOkCancel || set == kYesNoCancel || set == kRetryCancel;
    auto* box = new AnswerBox(closable);
    // Before the flags: setting the modality recomputes them and would bring the close box back.
    box->setWindowModality(modality);
    box->setTextFormat(Qt::PlainText);  // the texts may come from web answers
    QString message = FromGbk(text);
    message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box->setText(message);
    box->setWindowTitle(title.empty() ? QString::fromUtf8("信息：") : FromGbk(title));
    switch (flags & kIconMask) {
        case 0x10:
            box->setIcon(QMessageBox::Critical);
            break;
        case 0x20:
            box->setIcon(QMessageBox::Question);
            break;
        case 0x30:
            box->setIcon(QMessageBox::Warning);
            break;
        case 0x40:
            box->setIcon(QMessageBox::Information);
            break;
        default:
            box->setIcon(QMessageBox::NoIcon);
            break;
    }
    switch (set) {
        case kOkCancel:
            AddButton(box, QMessageBox::Ok, "确定");
            AddButton(box, QMessageBox::Cancel, "取消");
            break;
        case kAbortRetryIgnore:
            AddButton(box, QMessageBox::Abort, "中止(&A)");
            AddButton(box, QMessageBox::Retry, "重试(&R)");
            AddButton(box, QMessageBox::Ignore, "忽略(&I)");
            break;
        case kYesNoCancel:
            AddButton(box, QMessageBox::Yes, "是(&Y)");
            AddButton(box, QMessageBox::No, "否(&N)");
            AddButton(box, QMessageBox::Cancel, "取消");
            break;
        case kYesNo:
            AddButton(box, QMessageBox::Yes, "是(&Y)");
            AddButton(box, QMessageBox::No, "否(&N)");
            break;
        case kRetryCancel:
            AddButton(box, QMessageBox::Retry, "重试(&R)");
            AddButton(box, QMessageBox::Cancel, "取消");
            break;
        default:
            AddButton(box, QMessageBox::Ok, "确定");
            break;
    }
    if (!closable) {
        box->setWindowFlags((box->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                            ~Qt::WindowCloseButtonHint);
    }
    // An ownerless box must not keep the program alive once the main window is closed.
    box->setAttribute(Qt::WA_QuitOnClose, false);
    return box;
}

int QtDesktop::MessageBox(const Text& text, int flags, const Text& title) {
    if (QCoreApplication::instance() == nullptr) return kBoxOk;
    if (OnGuiThread()) {
        // Task-modal: nothing else of the program takes input until the box is answered.
        std::unique_ptr<QMessageBox> box(CreateBox(text, flags, title, Qt::ApplicationModal));
        box->exec();
        return AnswerOf(*box);
    }
    // From a worker: the box belongs to no window and blocks only the worker, so the main window
    // stays usable while the question is open.
    auto answer = std::make_shared<Handoff<int>>();
    QMetaObject::invokeMethod(
        this,
        [text, flags, title, answer] {
            QMessageBox* box = CreateBox(text, flags, title, Qt::NonModal);
            box->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(box, &QMessageBox::finished, box,
                             [box, answer] { answer->Deliver(AnswerOf(*box)); });
            box->show();
        },
        Qt::QueuedConnection);
    return answer->Take();
}

bool QtDesktop::SetClipboardText(const Text& text) {
    if (QGuiApplication::instance() == nullptr) return false;
    if (!OnGuiThread()) {
        bool handed = false;
        QMetaObject::invokeMethod(
            this, [this, &text, &handed] { handed = SetClipboardText(text); },
            Qt::BlockingQueuedConnection);
        return handed;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return false;
    // setText replaces every format the clipboard held, the empty text included.
    clipboard->setText(FromGbk(text), QClipboard::Clipboard);
    return true;
}

bool QtDesktop::IsBrowsableAddress(const Text& address) {
    if (!HasOpenableScheme(address)) return false;
    // Control characters would let an address smuggle a second argument or line to the opener.
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    const QUrl url(FromGbk(address), QUrl::TolerantMode);
    return url.isValid() && !url.host().isEmpty();
}

bool QtDesktop::OpenInDefaultBrowser(const Text& address) {
    if (!IsBrowsableAddress(address) || QGuiApplication::instance() == nullptr) return false;
    if (!OnGuiThread()) {
        bool opened = false;
        QMetaObject::invokeMethod(
            this, [this, &address, &opened] { opened = OpenInDefaultBrowser(address); },
            Qt::BlockingQueuedConnection);
        return opened;
    }
    return QDesktopServices::openUrl(QUrl(FromGbk(address), QUrl::TolerantMode));
}

}  // namespace torvessa
