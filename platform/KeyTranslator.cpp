/*
 * Chooses and holds the process-wide key translator and turns Qt key events into KeyInput. On the
 * xcb platform the default translator loads the X server's core keyboard keymap through xkbcommon,
 * watches native XKB events to mark it stale, and reloads it on the next translate. Elsewhere a
 * pass-through translator returns the editing key's control character or the toolkit's text.
 * keyTranslator() prefers a replacement set with setKeyTranslator, read under a mutex, over the
 * default, which is made on first use.
 */
#include "platform/KeyTranslator.h"

#include "platform/XkbKeyTranslator.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QString>
#include <QtGlobal>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#endif

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <mutex>

namespace {

// Keeps no dead-key state, so reset has nothing to forget.
class PassThroughKeyTranslator final : public KeyTranslator {
public:
    KeyText translate(const KeyInput& key) override {
        // An editing key takes precedence over text, so Tab gives a single 9 whatever the toolkit
        // reported.
        if (key.editingKey) return {std::u32string(1, key.editingKey), false};
        return {key.text, false};
    }
    void reset() override {}
    bool hasKeymap() const override { return false; }
};

#if QT_CONFIG(xcb)

// The X server's keymap for the core keyboard, reloaded when the server
// announces a new one. Keys go through the one xkb translator (and its one
// compose state) whatever the keymap.
class X11KeyTranslator final : public KeyTranslator, private QAbstractNativeEventFilter {
public:
    // Returns nullptr at any failed step (no X11 connection, no XKB extension, no core keyboard,
    // no context, no keymap), so makeDefaultKeyTranslator falls back to pass-through. eventBase,
    // the XKB extension's first event code, is kept to recognise its events.
    static std::unique_ptr<X11KeyTranslator> make() {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->connection()) return nullptr;
        xcb_connection_t* connection = x11->connection();
        uint8_t eventBase = 0;
        if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                         XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                         nullptr, nullptr, &eventBase, nullptr))
            return nullptr;
        const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
        if (device < 0) return nullptr;
        auto context = makeXkbContext();
        if (!context) return nullptr;
        xkb_keymap* keymap =
            xkb_x11_keymap_new_from_device(context.get(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (!keymap) return nullptr;
        xkb_compose_table* compose = composeTableForLocale(context.get(), userComposeLocale());
        std::unique_ptr<X11KeyTranslator> t(
            new X11KeyTranslator(std::move(context), connection, device, eventBase, keymap, compose));
        xkb_compose_table_unref(compose);
        xkb_keymap_unref(keymap);
        return t;
    }

    ~X11KeyTranslator() override {
        if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    KeyText translate(const KeyInput& key) override {
        // exchange clears the flag in the same step that reads it, so a change announced while the
        // reload runs sets it again and is picked up at the next key. If the reload fails the old
        // keymap stays.
        if (mStale.exchange(false)) {
            if (xkb_keymap* keymap = xkb_x11_keymap_new_from_device(mContext.get(), mConnection, mDevice,
                                                                    XKB_KEYMAP_COMPILE_NO_FLAGS)) {
                mXkb.setKeymap(keymap);
                xkb_keymap_unref(keymap);
            }
        }
        return mXkb.translate(key);
    }
    void reset() override { mXkb.reset(); }
    bool hasKeymap() const override { return true; }

private:
    X11KeyTranslator(std::unique_ptr<xkb_context, XkbContextDeleter> context, xcb_connection_t* connection,
                     int32_t device, uint8_t eventBase, xkb_keymap* keymap, xkb_compose_table* compose)
        : mContext(std::move(context)), mConnection(connection), mDevice(device), mEventBase(eventBase),
          mXkb(keymap, compose) {
        // Registered so nativeEventFilter sees the connection's raw events; the destructor removes
        // it.
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    // Marks the keymap stale when the server sends a new keyboard or a new
    // mapping (the toolkit has asked for these events on the connection).
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t" || !message) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // Masking off bit 7, which marks an event sent by another client, leaves the event code to
        // compare with the XKB base.
        if ((event->response_type & 0x7F) != mEventBase) return false;
        // The XKB event's own type: 0 a new keyboard, 1 a new mapping.
        const uint8_t xkbType = event->pad0;
        // The filter only marks; it returns false so Qt still handles every event.
        if (xkbType == 0 || xkbType == 1) mStale = true;
        return false;
    }

    std::unique_ptr<xkb_context, XkbContextDeleter> mContext;
    xcb_connection_t* mConnection;
    int32_t mDevice;
    uint8_t mEventBase;
    std::atomic<bool> mStale{false};
    XkbKeyTranslator mXkb;
};

#endif

std::unique_ptr<KeyTranslator> makeDefaultKeyTranslator() {
#if QT_CONFIG(xcb)
    // Only the X11 platform has a server keymap; a failed make also falls back to pass-through.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        if (auto t = X11KeyTranslator::make()) return t;
#endif
    return makePassThroughKeyTranslator();
}

// Guards the replacement, which keyTranslator reads and setKeyTranslator writes.
std::mutex replacementMutex;
std::shared_ptr<KeyTranslator> replacement;

// The control character of a navigation or editing key.
char32_t editingKeyOf(int key) {
    switch (key) {
    case Qt::Key_Home:
        return 1;
    case Qt::Key_End:
        return 4;
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return 9;
    case Qt::Key_PageUp:
        return 11;
    case Qt::Key_PageDown:
        return 12;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Left:
        return 28;
    case Qt::Key_Right:
        return 29;
    case Qt::Key_Up:
        return 30;
    case Qt::Key_Down:
        return 31;
    case Qt::Key_Delete:
        return 127;
    case Qt::Key_Insert:
    case Qt::Key_Help:
        return 16;
    default:
        return (key >= Qt::Key_F1 && key <= Qt::Key_F35) ? 16 : 0;
    }
}

} // namespace

std::unique_ptr<KeyTranslator> makePassThroughKeyTranslator() {
    return std::make_unique<PassThroughKeyTranslator>();
}

// The keymap is built from the rules, model, layout, variant and options names; an empty locale
// skips the Compose table, leaving compose null.
std::unique_ptr<KeyTranslator> makeXkbKeyTranslator(const KeymapNames& names, const std::string& locale) {
    auto context = makeXkbContext();
    if (!context) return nullptr;
    const xkb_rule_names rmlvo{names.rules.c_str(), names.model.c_str(), names.layout.c_str(),
                               names.variant.c_str(), names.options.c_str()};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context.get(), &rmlvo, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) return nullptr;
    xkb_compose_table* compose = locale.empty() ? nullptr : composeTableForLocale(context.get(), locale);
    auto t = std::make_unique<XkbKeyTranslator>(keymap, compose);
    xkb_compose_table_unref(compose);
    xkb_keymap_unref(keymap);
    return t;
}

// Checked on every call, so installing or clearing a replacement takes effect on the next call.
KeyTranslator& keyTranslator() {
    {
        std::lock_guard<std::mutex> lock(replacementMutex);
        if (replacement) return *replacement;
    }
    // Made once, on the first call without a replacement; function-local statics are initialised
    // thread-safely.
    static const std::unique_ptr<KeyTranslator> standard = makeDefaultKeyTranslator();
    return *standard;
}

void setKeyTranslator(std::shared_ptr<KeyTranslator> r) {
    std::lock_guard<std::mutex> lock(replacementMutex);
    replacement = std::move(r);
}

// Without a keymap the toolkit must compose, so it is wanted; with one, only an unset QT_IM_MODULE
// or the toolkit's compose module leaves composing to translate().
bool toolkitInputMethodWanted() {
    if (!keyTranslator().hasKeymap()) return true;
    const QByteArray module = qgetenv("QT_IM_MODULE");
    return !(module.isEmpty() || module == "compose");
}

// Characters below 0x20 and 0x7F are dropped, so Ctrl+A, whose text is 0x01, leaves the text empty
// and the key code 0x41 gives 'a'; with Shift also held it stays 'A'. Only key codes 0x21 to 0x7E
// are used this way.
KeyInput keyInputFromEvent(const QKeyEvent& event) {
    KeyInput in;
    in.nativeScanCode = event.nativeScanCode();
    in.nativeModifiers = event.nativeModifiers();
    in.editingKey = editingKeyOf(event.key());
    const QString text = event.text();
    for (char32_t c : text.toStdU32String())
        if (c >= 0x20 && c != 0x7F) in.text.push_back(c);
    // With Ctrl the toolkit's text is a control character: the key's own
    // letter stands for it.
    const int key = event.key();
    if (in.text.empty() && !in.editingKey && event.modifiers().testFlag(Qt::ControlModifier) && key >= 0x21 &&
        key <= 0x7E) {
        char32_t c = char32_t(key);
        if (c >= U'A' && c <= U'Z' && !event.modifiers().testFlag(Qt::ShiftModifier)) c += 32;
        in.text.push_back(c);
    }
    return in;
}
