#include "platform/DeadKeyGuard.h"

#include "platform/KeyTranslator.h"
#include "platform/XkbKeyTranslator.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <qpa/qwindowsysteminterface.h>

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#endif

#include <memory>

namespace {

#if QT_CONFIG(xcb)

// Keys that only change the modifiers: a compose state ignores them, and one
// pressed while Control is held (Shift, to make Ctrl+Shift+Z) is not yet the
// key of a shortcut.
bool isModifierKey(xkb_keysym_t sym) {
    return (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) ||
           (sym >= XKB_KEY_ISO_Lock && sym <= XKB_KEY_ISO_Level5_Lock) || sym == XKB_KEY_Mode_switch ||
           sym == XKB_KEY_Num_Lock;
}

// X11 core modifier bits of a key event's state.
constexpr uint16_t kControl = XCB_MOD_MASK_CONTROL;
constexpr uint16_t kAlt = XCB_MOD_MASK_1;

// Resets keyTranslator() as the code editor gets its keys: a key pressed with
// Control or Alt reaches the toolkit's shortcuts, the menus' among them, and
// never the editor, whose translator would keep a dead key waiting. The
// toolkit delivers its key events after the X server's events have gone past
// the native filter, so the reset is made here, in the keys' order.
class TranslatorReset final : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        if ((key->nativeModifiers() & (kControl | kAlt)) && !isModifierKey(key->nativeVirtualKey()))
            keyTranslator().reset();
        return false;
    }
};

// Whether the control with the focus takes input-method text, as the
// toolkit asks it before its input method sees a key.
bool inputMethodAccepted() {
    QObject* focus = QGuiApplication::focusObject();
    if (!focus) return false;
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(focus, &query);
    return query.value(Qt::ImEnabled).toBool();
}

class DeadKeyGuard final : public QAbstractNativeEventFilter {
public:
    static std::unique_ptr<DeadKeyGuard> make() {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->connection()) return nullptr;
        xcb_connection_t* connection = x11->connection();
        uint8_t eventBase = 0;
        if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &eventBase,
                                         nullptr))
            return nullptr;
        auto context = makeXkbContext();
        if (!context) return nullptr;
        std::unique_ptr<DeadKeyGuard> guard(new DeadKeyGuard(std::move(context), connection, eventBase));
        if (!guard->loadKeymap()) return nullptr;
        xkb_compose_table* table = composeTableForLocale(guard->mContext.get(), userComposeLocale());
        if (!table) return nullptr; // nothing composes: nothing can wait
        guard->mCompose = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
        guard->mProbe = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
        xkb_compose_table_unref(table);
        if (!guard->mCompose || !guard->mProbe) return nullptr;
        QCoreApplication::instance()->installNativeEventFilter(guard.get());
        QCoreApplication::instance()->installEventFilter(&guard->mTranslatorReset);
        return guard;
    }

    ~DeadKeyGuard() override {
        xkb_compose_state_unref(mProbe);
        xkb_compose_state_unref(mCompose);
        xkb_state_unref(mState);
        xkb_keymap_unref(mKeymap);
    }

    bool waiting() const { return xkb_compose_state_get_status(mCompose) == XKB_COMPOSE_COMPOSING; }

    // Forgets a waiting sequence: the guard's own and the toolkit's input
    // method's (keyTranslator()'s is the caller's). The toolkit's
    // Compose-table input method forgets its sequence on a reset; an
    // input-method framework forgets its own.
    void forget() {
        xkb_compose_state_reset(mCompose);
        if (qGuiApp) QGuiApplication::inputMethod()->reset();
    }

private:
    DeadKeyGuard(std::unique_ptr<xkb_context, XkbContextDeleter> context, xcb_connection_t* connection,
                 uint8_t eventBase)
        : mContext(std::move(context)), mConnection(connection), mEventBase(eventBase) {}

    // The X server's keymap of the core keyboard; false when there is none.
    bool loadKeymap() {
        const int32_t device = xkb_x11_get_core_keyboard_device_id(mConnection);
        if (device < 0) return false;
        xkb_keymap* keymap =
            xkb_x11_keymap_new_from_device(mContext.get(), mConnection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (!keymap) return false;
        xkb_state* state = xkb_state_new(keymap);
        if (!state) {
            xkb_keymap_unref(keymap);
            return false;
        }
        xkb_state_unref(mState);
        xkb_keymap_unref(mKeymap);
        mKeymap = keymap;
        mState = state;
        coreModifierIndices(mKeymap, mCoreModIndex);
        return true;
    }

    // The key's symbol with the modifiers and group of the event's state.
    xkb_keysym_t symbolOf(xcb_keycode_t code, uint16_t state) {
        if (code < xkb_keymap_min_keycode(mKeymap) || code > xkb_keymap_max_keycode(mKeymap))
            return XKB_KEY_NoSymbol;
        setStateFromCore(mState, mCoreModIndex, state);
        return xkb_state_key_get_one_sym(mState, code);
    }

    // Whether the key, fed to an empty compose state, starts a sequence (or
    // makes a character at once): what a key pressed with Alt does in the
    // toolkit's input method, whose state such a key always finds empty (a
    // waiting sequence is forgotten first, below).
    bool startsSequence(xkb_keysym_t sym) {
        xkb_compose_state_reset(mProbe);
        if (xkb_compose_state_feed(mProbe, sym) != XKB_COMPOSE_FEED_ACCEPTED) return false;
        const xkb_compose_status status = xkb_compose_state_get_status(mProbe);
        xkb_compose_state_reset(mProbe);
        return status == XKB_COMPOSE_COMPOSING || status == XKB_COMPOSE_COMPOSED;
    }

    // Tells the menu bar that a key was pressed with Alt held, for a key
    // that the toolkit's input method takes (a dead key, the Compose key)
    // and of which no key event comes. The menu bar enters its keyboard
    // mode when Alt goes up with no other key since it went down, as an
    // application event filter of its own sees the keys; there, without
    // this, Alt would seem pressed alone, and the keyboard mode would take
    // the keys after it. A key release of no key, sent to an object that
    // takes no key, goes through that filter and ends its wait; it reaches
    // no control and no shortcut, and the filters that act on a key press
    // (the code editor's translator reset among them) leave it alone.
    void tellOfKeyTaken() {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, QGuiApplication::keyboardModifiers());
        QCoreApplication::sendEvent(&mKeyWitness, &release);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t" || !message) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t type = event->response_type & 0x7F;
        if (type == mEventBase) {
            // The XKB event's own type: 0 a new keyboard, 1 a new mapping.
            if (event->pad0 == 0 || event->pad0 == 1) mStale = true;
            return false;
        }
        if (type != XCB_KEY_PRESS) return false;
        if (mStale) {
            mStale = false;
            loadKeymap(); // a keymap that cannot be read leaves the last one
        }
        const auto* key = static_cast<const xcb_key_press_event_t*>(message);
        const xkb_keysym_t sym = symbolOf(key->detail, key->state);
        if (sym == XKB_KEY_NoSymbol) return false;
        // A key pressed with Alt that the toolkit's input method takes when
        // the focus is in a control that takes input-method text. The
        // toolkit delivers the events it has from the X server (Alt's own
        // press among them, when both came at once) only after the X
        // server's events waiting have all gone past this filter: it
        // delivers them now, so that the menu bar has seen Alt go down when
        // it is told of this key, and so that the focus the input method
        // and the guard look at is the one the X server's order gives.
        const bool altKeyTaken = (key->state & kAlt) && !isModifierKey(sym) && startsSequence(sym);
        if (altKeyTaken && QWindowSystemInterface::windowSystemEventsQueued() > 0)
            QWindowSystemInterface::flushWindowSystemEvents();
        if ((key->state & (kControl | kAlt)) && !isModifierKey(sym) && waiting()) {
            // The key of a shortcut or command: a waiting sequence must not
            // take it. The toolkit's input method sees the key as soon as
            // this filter lets it go, and feeds it to its compose state, now
            // empty, as the guard does below.
            forget();
        }
        // As the toolkit's input method feeds its compose state, so that a
        // sequence waits in one when it waits in the other: every key
        // whatever the modifiers (a dead key pressed with Control or Alt
        // held starts a sequence there too), but only the keys of a control
        // that takes input-method text. A dead key left waiting there stays
        // waiting while keys go to another control, the code editor (which
        // composes its own) or a button. Modifier keys leave a compose state
        // as it is.
        if (!inputMethodAccepted()) return false;
        xkb_compose_state_feed(mCompose, sym);
        if (xkb_compose_state_get_status(mCompose) != XKB_COMPOSE_COMPOSING) xkb_compose_state_reset(mCompose);
        // The input method takes the key: no key event of it comes.
        if (altKeyTaken) tellOfKeyTaken();
        return false;
    }

    std::unique_ptr<xkb_context, XkbContextDeleter> mContext;
    xcb_connection_t* mConnection;
    uint8_t mEventBase;
    xkb_keymap* mKeymap = nullptr;
    xkb_state* mState = nullptr;
    xkb_compose_state* mCompose = nullptr;
    // Tries a key on its own (startsSequence).
    xkb_compose_state* mProbe = nullptr;
    // xkb modifier index of each X11 core modifier bit (Shift ... Mod5).
    xkb_mod_index_t mCoreModIndex[8] = {};
    bool mStale = false;
    TranslatorReset mTranslatorReset;
    // Takes the key release that tells the menu bar of a key taken.
    QObject mKeyWitness;
};

#else

class DeadKeyGuard {
public:
    static std::unique_ptr<DeadKeyGuard> make() { return nullptr; }
    bool waiting() const { return false; }
    void forget() {}
};

#endif

std::unique_ptr<DeadKeyGuard> guard;

} // namespace

void installDeadKeyGuard() {
    if (guard || !qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    guard = DeadKeyGuard::make();
    // It goes with the application object, whose connection it reads.
    if (guard) QObject::connect(qGuiApp, &QObject::destroyed, [] { guard.reset(); });
}

void forgetWaitingDeadKey() {
    keyTranslator().reset();
    if (guard && guard->waiting()) guard->forget();
}
