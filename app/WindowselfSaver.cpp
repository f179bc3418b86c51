#include "app/WindowselfSaver.h"

#include "app/StoredGeometry.h"
#include "platform/ClassName.h"
#include "services/cSettings.h"
#include "services/mLog.h"

#include <QRect>

#include <cstdint>
#include <exception>
#include <optional>
#include <typeinfo>

namespace {

template <class Handler> void guarded(const char* place, Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        mLog::log(e.what(), place);
    } catch (...) {
        mLog::log("unknown exception", place);
    }
}

} // namespace

WindowselfSaver::WindowselfSaver(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

WindowselfSaver::~WindowselfSaver() {
    // The subclass is gone: close under the name taken when the window opened.
    if (mOpen) guarded("WindowselfSaver.Event_Close", [this] { storeGeometry(); });
    mOpen = false;
}

void WindowselfSaver::setVisible(bool visible) {
    if (visible && !mOpen) {
        // Before the window appears, so that it appears where it was.
        mOpen = true;
        Event_Open();
    } else if (!visible && mOpen) {
        // Every road that closes the window ends here while its geometry can
        // still be read.
        mOpen = false;
        Event_Close();
    }
    QDialog::setVisible(visible);
}

std::string WindowselfSaver::selfSaverName() const { return plainClassName(typeid(*this)); }

cSettings& WindowselfSaver::settingsStore() const { return cSettings::instance(); }

void WindowselfSaver::Event_Open() {
    guarded("WindowselfSaver.Event_Open", [this] {
        mOpenName = selfSaverName();
        cSettings& store = settingsStore();
        // The size before the position; each key on its own.
        StoredGeometry stored;
        stored.height = storedWholeNumber(store, mOpenName + heightSuffix);
        stored.width = storedWholeNumber(store, mOpenName + widthSuffix);
        stored.top = storedWholeNumber(store, mOpenName + topSuffix);
        stored.left = storedWholeNumber(store, mOpenName + leftSuffix);
        // What is not stored is left alone: the layout sizes a window never
        // resized, and the window system places a window never moved.
        const QRect g = stored.appliedTo(geometry(), minimumSize(), maximumSize());
        if (stored.moves())
            setGeometry(g);
        else if (stored.sizes())
            resize(g.size());
    });
    guarded("WindowselfSaver.open", [this] { windowOpened(); });
}

void WindowselfSaver::Event_Close() {
    guarded("WindowselfSaver.Event_Close", [this] {
        mOpenName = selfSaverName();
        storeGeometry();
    });
    guarded("WindowselfSaver.close", [this] { windowClosed(); });
}

void WindowselfSaver::storeGeometry() {
    const QRect g = geometry();
    settingsStore().set(mOpenName + heightSuffix, std::int64_t(g.height()));
    settingsStore().set(mOpenName + widthSuffix, std::int64_t(g.width()));
    settingsStore().set(mOpenName + topSuffix, std::int64_t(g.y()));
    settingsStore().set(mOpenName + leftSuffix, std::int64_t(g.x()));
}
