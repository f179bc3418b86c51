#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>

namespace {

class QtClipboard final : public Clipboard {
public:
    bool hasText() override {
        const QMimeData* data = board() ? board()->mimeData() : nullptr;
        return data && data->hasText();
    }
    std::string text() override {
        if (!board()) return {};
        // QString::toStdString keeps characters of code 0.
        return board()->text().toStdString();
    }
    void setText(const std::string& text) override {
        if (!board()) return;
        board()->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
    }

private:
    static QClipboard* board() { return QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr; }
};

std::shared_ptr<Clipboard> replacement;

} // namespace

Clipboard& clipboard() {
    if (replacement) return *replacement;
    static QtClipboard qt;
    return qt;
}

void setClipboard(std::shared_ptr<Clipboard> r) { replacement = std::move(r); }
