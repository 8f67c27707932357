// Handing the clipboard to the desktop's clipboard manager before the process ends, as X11
// programs do when they quit (the freedesktop SAVE_TARGETS request).
#include "platform/qt/clipboard_handover.h"

#include <xcb/xcb.h>

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace torvessa {
namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t SelectionOwner(xcb_connection_t* connection, xcb_atom_t selection) {
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection),
                                      nullptr),
        &std::free);
    return reply ? reply->owner : XCB_NONE;
}

// Ends the wait when the manager says it has taken the data (or could not).
class SaveNotice : public QAbstractNativeEventFilter {
  public:
    SaveNotice(xcb_window_t requestor, QEventLoop& loop) : requestor_(requestor), loop_(loop) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY) return false;
        const auto* notice = static_cast<const xcb_selection_notify_event_t*>(message);
        if (notice->requestor != requestor_) return false;
        loop_.quit();
        return true;
    }

  private:
    xcb_window_t requestor_;
    QEventLoop& loop_;
};

}  // namespace

bool HandClipboardToManager(std::chrono::milliseconds limit) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (x11 == nullptr || clipboard == nullptr || !clipboard->ownsClipboard()) return false;
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t manager = Atom(connection, "CLIPBOARD_MANAGER");
    // Without a manager nobody could keep the text: nothing to wait for.
    if (manager == XCB_ATOM_NONE || SelectionOwner(connection, manager) == XCB_NONE) return false;

    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    const xcb_window_t requestor = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, requestor, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // While the manager asks for the text, Qt's own selection window answers it from the event
    // loop below; the loop takes no input and the window's timers are already stopped.
    QEventLoop loop;
    SaveNotice notice(requestor, loop);
    QAbstractEventDispatcher::instance()->installNativeEventFilter(&notice);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    xcb_convert_selection(connection, requestor, manager, Atom(connection, "SAVE_TARGETS"),
                          Atom(connection, "_TORVESSA_SAVED"), XCB_CURRENT_TIME);
    xcb_flush(connection);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    QAbstractEventDispatcher::instance()->removeNativeEventFilter(&notice);
    xcb_destroy_window(connection, requestor);
    xcb_flush(connection);
    return true;
}

}  // namespace torvessa
