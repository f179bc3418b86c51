#pragma once

#include <QObject>

class QLineEdit;
class QMenu;

// A text field's paste reads the clipboard once and inserts what it read. The
// text field's own paste reads it again, and another program's clipboard may
// answer only once, or be slow to send a large text. A paste that brings no
// plain text (an empty clipboard, as it is once the program that copied has
// closed, or an image or HTML alone) changes nothing: the text field takes
// such a paste for a paste of nothing and removes its selection, text the
// person never asked to lose. The middle button's paste of the primary
// selection lets the field's selection go first, then reads as a paste of
// the clipboard does.
//
// The field's own menu is made here too: the field's reads the clipboard's
// whole text to offer Paste, where the clipboard's formats tell.
class PasteGuard : public QObject {
public:
    // Takes over `field`'s Paste keys and its menu; lives as long as the
    // field.
    static void attach(QLineEdit* field);
    // Pastes into `field` as its Paste key does: only text, as one undo step.
    static void paste(QLineEdit* field);
    // The field's own menu, with the field's items; the caller owns it.
    static QMenu* contextMenu(QLineEdit* field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    // Inserts the clipboard's text, or the primary selection's.
    static void insertRead(QLineEdit* field, bool selection);
};
