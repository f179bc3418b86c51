#include "platform/BusyCursor.h"

#include <QCursor>
#include <QGuiApplication>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

BusyCursor::BusyCursor() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    mShown = true;
    // The cursor's change waits in Qt's output buffer until the event loop
    // runs again: it is sent now, as the main thread is about to be held.
#if QT_CONFIG(xcb)
    if (auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>())
        if (xcb_connection_t* c = x11->connection()) xcb_flush(c);
#endif
}

BusyCursor::~BusyCursor() {
    if (mShown) QGuiApplication::restoreOverrideCursor();
}
