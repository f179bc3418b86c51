/*
 * Shows the program's modal dialogs through Qt: a message box, open and save file pickers, and a
 * Save, Don't Save or Cancel question. Callers go through dialogs(), which returns a replacement
 * set with setDialogs when there is one, and otherwise one shared QtDialogs. The base file and
 * save-changes methods answer as if the user backed out, and the FileType overloads fill a
 * FileDialogOptions before calling the options form. An empty path means no file was chosen.
 */
#include "platform/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <mutex>

namespace {

// "Castorel Plugin (*.csp)" from the type's name and its ";"-separated extensions.
QString nameFilter(const FileType& type) {
    // An extension keeps its dot: ".csp;.cst" becomes "*.csp *.cst", and a list with none becomes
    // an empty string.
    QStringList patterns;
    for (const QString& ext : QString::fromStdString(type.extensions).split(';', Qt::SkipEmptyParts))
        patterns << "*" + ext.trimmed();
    if (patterns.isEmpty()) return QString();
    return QString::fromStdString(type.name) + " (" + patterns.join(' ') + ")";
}

void prepare(QFileDialog& dialog, const FileDialogOptions& options) {
    if (!options.title.empty()) dialog.setWindowTitle(QString::fromStdString(options.title));
    if (!options.startFolder.empty()) dialog.setDirectory(QString::fromStdString(options.startFolder));
    // A type without extensions sets no filter, so the dialog lists every file.
    if (options.filter && !nameFilter(*options.filter).isEmpty()) dialog.setNameFilter(nameFilter(*options.filter));
}

std::string chosenFile(QFileDialog& dialog) {
    // A dialog closed without accepting, or accepted with no file, gives an empty string.
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? std::string() : files.first().toStdString();
}

class QtDialogs final : public Dialogs {
public:
    void messageBox(const std::string& text) override {
        QMessageBox box;
        box.setTextFormat(Qt::PlainText);
        const std::string title = applicationDisplayName();
        if (!title.empty()) box.setWindowTitle(QString::fromStdString(title));
        box.setText(QString::fromStdString(text));
        // A message may name a file or an address the user wants to copy.
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
    }

    std::string openFileDialog(const FileDialogOptions& options) override {
        // The active window, when there is one, becomes the parent, so the dialog opens over it.
        QFileDialog dialog(QApplication::activeWindow());
        prepare(dialog, options);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        return chosenFile(dialog);
    }

    std::string saveFileDialog(const FileDialogOptions& options) override {
        QFileDialog dialog(QApplication::activeWindow());
        prepare(dialog, options);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // Added to a typed name that has no suffix of its own.
        if (!options.defaultSuffix.empty()) dialog.setDefaultSuffix(QString::fromStdString(options.defaultSuffix));
        if (!options.proposedName.empty()) dialog.selectFile(QString::fromStdString(options.proposedName));
        return chosenFile(dialog);
    }

    SaveChangesAnswer askSaveChanges(const std::string& title, const std::string& text) override {
        QMessageBox box(QApplication::activeWindow());
        box.setTextFormat(Qt::PlainText);
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(QString::fromStdString(title));
        box.setText(QString::fromStdString(text));
        QPushButton* save = box.addButton(QMessageBox::Save);
        QPushButton* dontSave = box.addButton(QMessageBox::Discard);
        dontSave->setText(QStringLiteral("Don't Save"));
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        // Enter chooses Save; Escape or closing the box counts as Cancel.
        box.setDefaultButton(save);
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() == save) return SaveChangesAnswer::Save;
        if (box.clickedButton() == dontSave) return SaveChangesAnswer::DontSave;
        return SaveChangesAnswer::Cancel;
    }
};

// One mutex guards both the replacement and the display name.
std::mutex replacementMutex;
std::shared_ptr<Dialogs> replacement;
std::string displayName;

} // namespace

// Defaults for a Dialogs that does not override them: no file, and Cancel.
std::string Dialogs::openFileDialog(const FileDialogOptions&) { return {}; }
std::string Dialogs::saveFileDialog(const FileDialogOptions&) { return {}; }
SaveChangesAnswer Dialogs::askSaveChanges(const std::string&, const std::string&) { return SaveChangesAnswer::Cancel; }

// Narrows the dialog to one file type and proposes a name, then calls the options form, which a
// subclass may override.
std::string Dialogs::saveFileDialog(const FileType& type, const std::string& proposedName) {
    FileDialogOptions options;
    options.filter = type;
    options.proposedName = proposedName;
    return saveFileDialog(options);
}

// A null type opens the dialog with no filter.
std::string Dialogs::openFileDialog(const FileType* type) {
    FileDialogOptions options;
    if (type) options.filter = *type;
    return openFileDialog(options);
}

void setApplicationDisplayName(const std::string& name) {
    std::lock_guard<std::mutex> lock(replacementMutex);
    displayName = name;
}

std::string applicationDisplayName() {
    std::lock_guard<std::mutex> lock(replacementMutex);
    return displayName;
}

Dialogs& dialogs() {
    {
        // The lock covers only the read of the replacement; the reference is returned after it is
        // released.
        std::lock_guard<std::mutex> lock(replacementMutex);
        if (replacement) return *replacement;
    }
    // Built once, on the first call made with no replacement installed.
    static QtDialogs qtDialogs;
    return qtDialogs;
}

// An empty pointer puts the Qt dialogs back.
void setDialogs(std::shared_ptr<Dialogs> r) {
    std::lock_guard<std::mutex> lock(replacementMutex);
    replacement = std::move(r);
}
