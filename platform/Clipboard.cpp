#include "platform/Clipboard.h"

#include "platform/MenuRefresh.h"
#include "platform/XClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWindow>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

std::function<void()> pasteWaitWatcher;

// How long a paste waits for another program without an answer.
constexpr std::chrono::milliseconds kPastePatience{5000};

// The X clipboard's thread, for the life of one application object: made
// with it, ended (the thread joined) before it goes.
//
// It also sees to what the person did while a paste waited for another
// program, which reaches the toolkit once the wait is over. A paste key
// asks for the clipboard, a middle click for the primary selection. When a
// wait ended without the text (the owner did not answer, went away, refused
// it, or Escape stopped the paste), the Escape that stopped it has done its
// work, and a paste of the same selection made meanwhile asked for the
// paste that failed: it is dropped (the key, and the shortcut it would run;
// the click's press and release), so that it starts no second wait. A paste
// of the other selection goes on after the wait, in order with the keys.
// When the wait brought the text, a paste made meanwhile pastes again after
// it; should one of those end without the text, the others of the same
// selection made before it came are dropped in turn: one wait, one bell,
// for an owner that stopped answering. Any other key or click goes on as
// made.
class XClipboardHolder final : public QObject {
public:
    using Selection = XClipboard::Selection;

    explicit XClipboardHolder(QObject* app) : QObject(app) {
        mX = XClipboard::start([this] {
            // On the clipboard's thread: the menus follow on the main one.
            QMetaObject::invokeMethod(this, [] { RefreshMenus(); }, Qt::QueuedConnection);
        });
        app->installEventFilter(this);
    }
    ~XClipboardHolder() override { mX.reset(); }
    XClipboard* x() const { return mX && mX->alive() ? mX.get() : nullptr; }

    void waited(const XClipboard::Read& r, Selection selection) {
        using Outcome = XClipboard::Read::Outcome;
        const auto now = std::chrono::steady_clock::now();
        // What the toolkit never delivers (its window closed) is forgotten.
        const auto old = [&](std::chrono::steady_clock::time_point seen) {
            return now - seen > std::chrono::seconds(30);
        };
        std::erase_if(mKeys, [&](const Key& k) { return old(k.seen); });
        std::erase_if(mWaits, [&](const Wait& w) { return old(w.seen); });
        const bool failed = r.outcome != Outcome::Text;
        if (failed) {
            // The pastes of that selection still to come from earlier waits
            // would ask the owner that has just failed.
            if (selection == Selection::Clipboard)
                for (Key& k : mKeys)
                    if (k.kind == Key::Kind::Pending) k.kind = Key::Kind::DropPaste;
            if (selection == Selection::Primary)
                for (Wait& w : mWaits) w.dropsClicks = true;
        }
        const bool stopped = r.outcome == Outcome::Stopped;
        for (std::size_t i = 0; i < r.keys.size(); ++i) {
            Key::Kind kind = Key::Kind::Pending;
            if (stopped && i + 1 == r.keys.size())
                kind = Key::Kind::Stopper;
            else if (failed && selection == Selection::Clipboard)
                kind = Key::Kind::DropPaste;
            mKeys.push_back({r.keys[i].time, r.keys[i].code, kind, now});
        }
        if (r.waitStart != 0 && r.waitEnd != 0)
            mWaits.push_back({r.waitStart, r.waitEnd, failed && selection == Selection::Primary, now});
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            return !mKeys.empty() && dropsKey(static_cast<QKeyEvent*>(event));
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            return (!mWaits.empty() || mDroppingMiddleClick) && dropsClick(static_cast<QMouseEvent*>(event));
        default:
            return false;
        }
    }

private:
    // A key pressed while a paste waited.
    struct Key {
        quint64 time;
        quint32 code;
        enum class Kind {
            Stopper,   // the Escape that stopped the paste
            DropPaste, // dropped if a paste key: it asked for a paste that failed
            Pending,   // goes on as made
        } kind;
        std::chrono::steady_clock::time_point seen;
    };
    // A wait, in the X server's times.
    struct Wait {
        uint32_t start, end;
        bool dropsClicks; // a middle click made meanwhile asked for a paste that failed
        std::chrono::steady_clock::time_point seen;
    };

    bool dropsKey(QKeyEvent* key) {
        const auto k = std::find_if(mKeys.begin(), mKeys.end(), [key](const Key& k) {
            return k.time == key->timestamp() && k.code == key->nativeScanCode();
        });
        if (k == mKeys.end()) return false;
        bool drop = false;
        if (k->kind == Key::Kind::Stopper)
            drop = key->key() == Qt::Key_Escape;
        else if (k->kind == Key::Kind::DropPaste)
            drop = key->matches(QKeySequence::Paste);
        if (key->type() == QEvent::KeyPress) mKeys.erase(k);
        if (!drop) return false;
        // An accepted override keeps the key from a shortcut; the press then
        // goes nowhere.
        key->accept();
        return true;
    }

    // A middle click pressed while a paste of the primary selection waited,
    // one that ended without the text, goes whole: its press (and the
    // double click the toolkit makes of it), and the release that follows
    // it whenever that comes.
    bool dropsClick(QMouseEvent* click) {
        if (click->button() != Qt::MiddleButton) return false;
        // The toolkit's events on X carry the server's time.
        const auto time = uint32_t(click->timestamp());
        const bool during = std::any_of(mWaits.begin(), mWaits.end(), [time](const Wait& w) {
            // The server's clock goes round every 49 days.
            return w.dropsClicks && uint32_t(time - w.start) <= uint32_t(w.end - w.start);
        });
        bool drop = during;
        if (click->type() == QEvent::MouseButtonRelease)
            drop = std::exchange(mDroppingMiddleClick, false) || during;
        else
            mDroppingMiddleClick = during; // a new press ends the click before it
        if (drop) click->accept();
        return drop;
    }

    std::unique_ptr<XClipboard> mX;
    std::vector<Key> mKeys; // pressed while a paste waited, not delivered yet
    std::vector<Wait> mWaits;
    bool mDroppingMiddleClick = false; // a middle click's press was dropped: its release goes too
};

// The windows whose keys a paste watches while it waits for another
// program (Escape in any of them stops the paste): the program's windows on
// the screen. Just after a menu has closed, for a paste chosen from it, the
// toolkit names no window with the focus until the window system gives it
// back, while the keys go to the window of the control that kept the focus
// all along; the person may also bring another window of the program to
// the front meanwhile. Only windows the window system has are named: none
// is made for this.
std::vector<uint32_t> programWindows() {
    std::vector<uint32_t> ids;
    for (QWindow* w : QGuiApplication::allWindows())
        if (w->handle() && w->isVisible()) ids.push_back(uint32_t(w->winId()));
    return ids;
}

// Sends what the toolkit still holds for the X server before a paste waits:
// a menu just closed may have left the end of its hold on the keyboard
// there, and keys a menu holds never reach the window watched.
void sendToolkitRequests() {
#if QT_CONFIG(xcb)
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>())
            if (xcb_connection_t* c = x11->connection()) xcb_flush(c);
#endif
}

class QtClipboard final : public Clipboard {
public:
    bool hasText() override {
        QClipboard* b = watched();
        if (!b) return false;
        if (XClipboard* x = foreignX(b, QClipboard::Clipboard)) return x->offer() != XClipboard::Offer::Nothing;
        if (!mKnown) {
            // The formats the owner names, the list Qt keeps per owner; the
            // text is not read. Qt gives text for a list of addresses too.
            const QMimeData* data = b->mimeData();
            const QStringList formats = data ? data->formats() : QStringList();
            mHasText = formats.contains(QStringLiteral("text/plain")) ||
                       formats.contains(QStringLiteral("text/plain;charset=utf-8")) ||
                       formats.contains(QStringLiteral("text/uri-list"));
            mKnown = true;
        }
        return mHasText;
    }
    std::string text() override { return read(std::size_t(-1)).text; }
    ClipboardRead read(std::size_t enough) override {
        QClipboard* b = watched();
        if (!b) return {};
        if (XClipboard* x = foreignX(b, QClipboard::Clipboard))
            return readFromX(*x, enough, XClipboard::Selection::Clipboard);
        // QString::toStdString keeps characters of code 0.
        return {b->text().toStdString(), true, true};
    }
    ClipboardRead readSelection(std::size_t enough) override {
        QClipboard* b = watched();
        if (!b || !b->supportsSelection()) return {};
        if (XClipboard* x = foreignX(b, QClipboard::Selection))
            return readFromX(*x, enough, XClipboard::Selection::Primary);
        return {b->text(QClipboard::Selection).toStdString(), true, true};
    }
    void setText(const std::string& text) override {
        QClipboard* b = watched();
        if (!b) return;
        b->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
    }

private:
    // The application's clipboard, watched for changes from the first use on
    // (again for the clipboard of a later application object).
    QClipboard* watched() {
        QClipboard* b = QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr;
        if (b && b != mWatched) {
            mWatched = b;
            mKnown = false;
            QObject::connect(b, &QClipboard::dataChanged, b, [this] {
                mKnown = false;
                // Whoever refreshed the menus on this change before this
                // slot ran saw the clipboard as it was: the menus are
                // brought up to date again, in whatever order the slots run.
                RefreshMenus();
            });
            if (QGuiApplication::platformName() == QLatin1String("xcb"))
                mHolder = new XClipboardHolder(QGuiApplication::instance());
        }
        return b;
    }

    // The X clipboard's thread, when another program owns the clipboard (or
    // the primary selection): the program's own is read from Qt, at once.
    XClipboard* foreignX(QClipboard* b, QClipboard::Mode mode) const {
        if (!mHolder || (mode == QClipboard::Clipboard ? b->ownsClipboard() : b->ownsSelection())) return nullptr;
        return mHolder->x();
    }

    ClipboardRead readFromX(XClipboard& x, std::size_t enough, XClipboard::Selection selection) {
        // The keys of the program's windows are watched while it waits.
        sendToolkitRequests();
        XClipboard::Read r = x.readText(
            kPastePatience,
            [] {
                if (pasteWaitWatcher) pasteWaitWatcher();
            },
            enough, selection, programWindows());
        using Outcome = XClipboard::Read::Outcome;
        if (mHolder) mHolder->waited(r, selection);
        ClipboardRead read;
        read.text = std::move(r.text);
        read.whole = r.whole;
        read.answered = r.outcome != Outcome::NoAnswer && r.outcome != Outcome::OwnerGone &&
                        r.outcome != Outcome::Stopped;
        read.ownerGone = r.outcome == Outcome::OwnerGone;
        read.stopped = r.outcome == Outcome::Stopped;
        return read;
    }

    QPointer<QClipboard> mWatched;
    QPointer<XClipboardHolder> mHolder;
    bool mKnown = false;   // whether mHasText holds for the clipboard's content
    bool mHasText = false; // a text format is offered
};

std::shared_ptr<Clipboard> replacement;

} // namespace

Clipboard& clipboard() {
    if (replacement) return *replacement;
    static QtClipboard qt;
    return qt;
}

void setClipboard(std::shared_ptr<Clipboard> r) { replacement = std::move(r); }

void setPasteWaitWatcher(std::function<void()> watcher) { pasteWaitWatcher = std::move(watcher); }
