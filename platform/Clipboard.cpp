#include "platform/Clipboard.h"

#include "platform/MenuRefresh.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace {

class QtClipboard final : public Clipboard {
public:
    bool hasText() override {
        QClipboard* b = watched();
        if (!b) return false;
        if (!mKnown) {
            // The formats the owner names, the list Qt keeps per owner; the
            // text is not read.
            const QMimeData* data = b->mimeData();
            const QStringList formats = data ? data->formats() : QStringList();
            mHasText = formats.contains(QStringLiteral("text/plain")) ||
                       formats.contains(QStringLiteral("text/plain;charset=utf-8"));
            mKnown = true;
        }
        return mHasText;
    }
    std::string text() override {
        QClipboard* b = watched();
        if (!b) return {};
        // QString::toStdString keeps characters of code 0.
        return b->text().toStdString();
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
        }
        return b;
    }

    QPointer<QClipboard> mWatched;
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
