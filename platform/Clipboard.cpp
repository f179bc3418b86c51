#include "platform/Clipboard.h"

#include "platform/MenuRefresh.h"
#include "platform/XClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

std::function<void()> pasteWaitWatcher;

// How long a paste waits for another program without an answer.
constexpr std::chrono::milliseconds kPastePatience{5000};

// The X clipboard's thread, for the life of one application object: made
// with it, ended (the thread joined) before it goes.
//
// It also sees to the keys the person pressed while a paste waited for
// another program, which reach the toolkit once the wait is over: the
// Escape that stopped the paste has done its work, and a paste key asked
// for the paste under way, so both are dropped (the key, and the shortcut
// it would run); any other key goes on as typed.
class XClipboardHolder final : public QObject {
public:
    explicit XClipboardHolder(QObject* app) : QObject(app) {
        mX = XClipboard::start([this] {
            // On the clipboard's thread: the menus follow on the main one.
            QMetaObject::invokeMethod(this, [] { RefreshMenus(); }, Qt::QueuedConnection);
        });
        app->installEventFilter(this);
    }
    ~XClipboardHolder() override { mX.reset(); }
    XClipboard* x() const { return mX && mX->alive() ? mX.get() : nullptr; }

    void pressedWhileWaiting(const std::vector<XClipboard::Read::Key>& keys, bool stopped) {
        const auto now = std::chrono::steady_clock::now();
        // A key the toolkit never delivers (its window closed) is forgotten.
        std::erase_if(mKeys, [&](const Key& k) { return now - k.seen > std::chrono::seconds(30); });
        for (std::size_t i = 0; i < keys.size(); ++i)
            mKeys.push_back({keys[i].time, keys[i].code, stopped && i + 1 == keys.size(), now});
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (mKeys.empty() || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const auto k = std::find_if(mKeys.begin(), mKeys.end(), [key](const Key& k) {
            return k.time == key->timestamp() && k.code == key->nativeScanCode();
        });
        if (k == mKeys.end()) return false;
        const bool drop = k->stopper ? key->key() == Qt::Key_Escape : key->matches(QKeySequence::Paste);
        if (event->type() == QEvent::KeyPress) mKeys.erase(k);
        if (!drop) return false;
        // An accepted override keeps the key from a shortcut; the press then
        // goes nowhere.
        event->accept();
        return true;
    }

private:
    struct Key {
        quint64 time;
        quint32 code;
        bool stopper; // the Escape that stopped the paste
        std::chrono::steady_clock::time_point seen;
    };
    std::unique_ptr<XClipboard> mX;
    std::vector<Key> mKeys;
};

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
        // The keys of the window the paste goes into are watched while it
        // waits.
        QWindow* window = QGuiApplication::focusWindow();
        const auto keyWindow = window ? uint32_t(window->winId()) : 0u;
        XClipboard::Read r = x.readText(
            kPastePatience,
            [] {
                if (pasteWaitWatcher) pasteWaitWatcher();
            },
            enough, selection, keyWindow);
        using Outcome = XClipboard::Read::Outcome;
        if (mHolder && !r.keys.empty()) mHolder->pressedWhileWaiting(r.keys, r.outcome == Outcome::Stopped);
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
