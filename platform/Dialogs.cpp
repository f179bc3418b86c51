#include "platform/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <mutex>

namespace {

class QtDialogs final : public Dialogs {
public:
    void messageBox(const std::string& text) override {
        QMessageBox box;
        box.setTextFormat(Qt::PlainText);
        box.setText(QString::fromStdString(text));
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
    }
};

std::mutex replacementMutex;
std::shared_ptr<Dialogs> replacement;

} // namespace

Dialogs& dialogs() {
    {
        std::lock_guard<std::mutex> lock(replacementMutex);
        if (replacement) return *replacement;
    }
    static QtDialogs qtDialogs;
    return qtDialogs;
}

void setDialogs(std::shared_ptr<Dialogs> r) {
    std::lock_guard<std::mutex> lock(replacementMutex);
    replacement = std::move(r);
}
