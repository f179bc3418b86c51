#pragma once

#include <QObject>

class QLineEdit;

// A text field's paste that brings no plain text (an empty clipboard, as it
// is once the program that copied has closed, or an image or HTML alone)
// changes nothing. The text field itself takes such a paste for a paste of
// nothing and removes its selection, text the person never asked to lose.
// (Its middle-button paste lets the selection go first, and its menu offers
// no Paste then.)
class PasteGuard : public QObject {
public:
    // Watches `field`'s Paste keys; lives as long as the field.
    static void attach(QLineEdit* field);
    // Pastes into `field` as its Paste key does: only text.
    static void paste(QLineEdit* field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
