#include "platform/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <mutex>

namespace {

// A name filter such as "text/plain (*.txt *.text)" from a type's extensions.
QString nameFilter(const FileType& type) {
    QStringList patterns;
    for (const QString& ext : QString::fromStdString(type.extensions).split(';', Qt::SkipEmptyParts))
        patterns << "*" + ext.trimmed();
    if (patterns.isEmpty()) return QString();
    return QString::fromStdString(type.name) + " (" + patterns.join(' ') + ")";
}

QString toQt(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string fromQt(const QString& s) { return s.toUtf8().toStdString(); }

class QtDialogs final : public Dialogs {
public:
    void messageBox(const std::string& text) override {
        QMessageBox box;
        box.setTextFormat(Qt::PlainText);
        box.setText(QString::fromStdString(text));
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
    }

    std::string saveFileDialog(const FileType& type, const std::string& proposedName) override {
        return fromQt(QFileDialog::getSaveFileName(nullptr, QString(), toQt(proposedName), nameFilter(type)));
    }

    std::string openFileDialog(const FileType* type) override {
        return fromQt(QFileDialog::getOpenFileName(nullptr, QString(), QString(), type ? nameFilter(*type) : QString()));
    }
};

std::mutex replacementMutex;
std::shared_ptr<Dialogs> replacement;

} // namespace

std::string Dialogs::saveFileDialog(const FileType&, const std::string&) { return ""; }
std::string Dialogs::openFileDialog(const FileType*) { return ""; }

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
