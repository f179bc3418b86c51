#include "app/WholeNumberInput.h"

#include "app/WholeNumberValidator.h"
#include "platform/Beep.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>

void WholeNumberInput::attach(QLineEdit* field) {
    field->setValidator(new WholeNumberValidator(field));
    field->installEventFilter(new WholeNumberInput(field));
}

WholeNumberInput::WholeNumberInput(QLineEdit* field) : QObject(field), mField(field) {
    // The field reports every refusal of the person's input here: a key, a
    // paste, a middle-click paste, an input method's commit or a drop whose
    // result the validator refuses (the field then goes back to the text it
    // had before). Text the program sets is never refused: it sets numbers.
    connect(field, &QLineEdit::inputRejected, this, [] { Beep(); });
}

bool WholeNumberInput::takes(const QString& text) const {
    QString copy = text;
    int pos = 0;
    return mField->validator()->validate(copy, pos) != QValidator::Invalid;
}

bool WholeNumberInput::takesDropAt(const QString& dropped, int x) const {
    // A drop from elsewhere lands at the boundary under the pointer and does
    // not replace the selection.
    const QString text = mField->text();
    const int at = mField->cursorPositionAt(QPoint(x, mField->height() / 2));
    return takes(text.left(at) + dropped + text.mid(at));
}

bool WholeNumberInput::takesDropAnywhere(const QString& dropped) const {
    const QString text = mField->text();
    for (qsizetype at = 0; at <= text.size(); ++at)
        if (takes(text.left(at) + dropped + text.mid(at))) return true;
    return false;
}

bool WholeNumberInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched != mField || mField->isReadOnly()) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    auto* drop = static_cast<QDropEvent*>(event);
    // A drag inside the field is the field's own business: a result it
    // refuses is undone and rings like a refused key, and nothing is lost.
    if (drop->source() == mField || !drop->mimeData() || !drop->mimeData()->hasText()) return false;
    const QString dropped = drop->mimeData()->text();
    const int x = int(drop->position().x());
    bool taken = true;
    if (type == QEvent::DragEnter) {
        // Entering, the drag stays with the field as long as some place in
        // it takes the text; each move then decides for its own place.
        taken = takesDropAnywhere(dropped);
    } else {
        taken = takesDropAt(dropped, x);
    }
    if (taken) return false;
    drop->ignore();
    if (type == QEvent::Drop) Beep();
    return true;
}
